// Position through the world-view-projection matrix; colour and texture coordinates as they are.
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

VS_OUTPUT main(VS_INPUT In) {
    VS_OUTPUT Out;
    Out.Position = mul(kx_Matrices[4], float4(In.Position.xyz, 1.0));
    Out.Colour = In.Colour;
    Out.Tex = In.Tex;
    return Out;
}
