// Moves every vertex up and down along a sine wave over x, shifted by the uniform "phase".
struct VS_INPUT {
    float4 Position : POSITION;
    float4 Colour : COLOR0;
    float2 Tex : TEXCOORD0;
};
struct VS_OUTPUT {
    float4 Position : POSITION;
    float4 Colour : COLOR0;
    float2 Tex : TEXCOORD0;
};
float4x4 kx_Matrices[5];
float phase;

VS_OUTPUT main(VS_INPUT In) {
    VS_OUTPUT Out;
    float4 p = float4(In.Position.xyz, 1.0);
    p.y += sin(p.x * 0.1 + phase) * 6.0;
    Out.Position = mul(kx_Matrices[4], p);
    Out.Colour = In.Colour;
    Out.Tex = In.Tex;
    return Out;
}
