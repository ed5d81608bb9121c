// The cells pass's entry point: each texel of the effect's cell table is what
// the effect's cellTexel gives for it.
void main()
{
    fragColor = cellTexel(ivec2(gl_FragCoord.xy));
}
