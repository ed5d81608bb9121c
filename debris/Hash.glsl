
// The hash of the simulation and the pieces.
float h21(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}
float h21(float a, float b) { return h21(vec2(a, b)); }
