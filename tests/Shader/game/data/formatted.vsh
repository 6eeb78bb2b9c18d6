// Reads vertices of a format a script describes: a 2D position, a colour and two texture coordinates.
struct VS_INPUT {
    float2 Position : POSITION;
    float4 Colour : COLOR0;
    float2 Tex : TEXCOORD0;
    float2 Pattern : TEXCOORD1;
};
struct VS_OUTPUT {
    float4 Position : POSITION;
    float4 Colour : COLOR0;
    float2 Tex : TEXCOORD0;
    float2 Pattern : TEXCOORD1;
};
float4x4 kx_Matrices[5];

VS_OUTPUT main(VS_INPUT In) {
    VS_OUTPUT Out;
    Out.Position = mul(kx_Matrices[4], float4(In.Position, 0.0, 1.0));
    Out.Colour = In.Colour;
    Out.Tex = In.Tex;
    Out.Pattern = In.Pattern;
    return Out;
}
