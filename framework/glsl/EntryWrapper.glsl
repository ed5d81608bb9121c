// The main program's entry point: runs the effect, then the studio relief and
// the motion reveal on its output.
void main()
{
    vec2 uv0 = i_uv / maxUV;
    fxUV = i_uv;
    fxMainVey();
#if FX_MAKE_3D
    if (Studio_3D > 0.001)
        fragColor = make3DPM(fragColor, uv0, 0.9 * Studio_3D, 0.6 * Studio_3D, 0.7 * Studio_3D);
#endif
#if FX_MOTION_REVEAL
    if (Motion_Mode > 0.5 && Motion > 0.001) {
        // The trail covers the whole input texture, so it is read at i_uv.
        float mv = smoothstep(0.02, 0.5, texture(revealField, i_uv).r);
        fragColor = mix(srcPM(uv0), fragColor, mix(1.0, mv, Motion));
    }
#endif
}
