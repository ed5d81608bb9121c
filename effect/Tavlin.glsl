// ---- Tavlin ----------------------------------------------------------------

// Tiles with borders and gaps over the subject, palette colours and picture
// windows, drifting fragments. Written against the common library; the
// framework renames its entry point and calls it from its own wrapper when the
// main program is assembled.

// Five palettes of six packed colours, slots in the order
// blue, yellow, red, white, black, border.
const int MP[30] = int[30](
    0x293a87, 0xdea02b, 0xd72f22, 0xf4f1ea, 0x111111, 0x0a0a0a,   // Classic
    0x1d3fbb, 0xe8b10e, 0xc62828, 0xffffff, 0x0d0d0d, 0xb8912f,   // Gold Frame
    0x2b2bff, 0xfff200, 0xff006e, 0xffffff, 0x000000, 0x00f0ff,   // Neon
    0x2a2a2a, 0x8c8c8c, 0x5a5a5a, 0xf0f0f0, 0x000000, 0x1a1a1a,   // Mono
    0x7aa2e3, 0xf7d774, 0xf29e9e, 0xfbf7ef, 0x3b3b58, 0x2f2f3f    // Pastel
);

// Out-of-range palette and slot indices are clamped, never wrapped.
vec3 mpal(int p, int i) {
    return hex(MP[clamp(p, 0, 4) * 6 + clamp(i, 0, 5)]);
}

// Straight colour of a tile or fragment: a picture window or a palette colour
// shaded by the picture's brightness. Not clamped.
vec3 tileColour(vec2 tid, int pal, vec2 uvPix) {
    // Each tile re-draws on its own phase, so tiles do not change all at once.
    float e = floor(time * Shuffle + 4.0 * hash21(tid));
    vec3 h = hash32(tid + 17.1 * e);

    vec3 s = srcRGB(uvPix);
    float L = luma(s);

    if (h.x < Image_Amount) {
        float g = smoothstep(0.04, 0.85, L);
        return mix(vec3(g), g * mpal(pal, 3), 0.25);
    }

    int slot = h.y < 0.45 ? 0
             : h.y < 0.65 ? 1
             : h.y < 0.75 ? 2
             : h.y < 0.9  ? 3
             : 4;
    return mpal(pal, slot) * mix(1.0, 0.45 + 0.8 * L, 0.55);
}

// Binary partition of the grid cell holding P into at most 16 rectangles.
// Every decision depends only on the current id and on the side of the cut P
// lies on, so all pixels of one rectangle agree on org, sz and id.
void bsp(vec2 P, float size, float subdiv, out vec2 org, out vec2 sz, out vec2 id) {
    vec2 cell = floor(P / size);
    org = cell * size;
    sz = vec2(size);
    id = cell;

    for (int i = 0; i < 4; ++i) {
        vec3 h = hash32(id * 0.731 + 13.17 * float(i) + 3.3);
        if (h.x > subdiv) break;

        float ratio = 0.3 + 0.4 * h.y;
        // Elongated rectangles are cut across their long side; near-square
        // ones take the direction from the hash.
        bool vertical = sz.x > 1.25 * sz.y ? true
                      : sz.y > 1.25 * sz.x ? false
                      : h.z < 0.5;
        if (vertical) {
            float sx = sz.x * ratio;
            if (P.x < org.x + sx) {
                sz.x = sx;
                id = 2.0 * id + vec2(0.0, 7.0);
            } else {
                org.x += sx;
                sz.x -= sx;
                id = 2.0 * id + vec2(1.0, 7.0);
            }
        } else {
            float sy = sz.y * ratio;
            if (P.y < org.y + sy) {
                sz.y = sy;
                id = 2.0 * id + vec2(3.0, 0.0);
            } else {
                org.y += sy;
                sz.y -= sy;
                id = 2.0 * id + vec2(5.0, 1.0);
            }
        }
    }
}

// Coverage of a band of width bw along the inside of the rectangle,
// anti-aliased over 1.5 px.
float frameLine(vec2 P, vec2 org, vec2 sz, float bw, float px) {
    vec2 d2 = min(P - org, org + sz - P);
    float d = min(d2.x, d2.y);
    return 1.0 - smoothstep(bw - 0.75 * px, bw + 0.75 * px, d);
}

// ---- Fragment cells ---------------------------------------------------------

// Stateless particles on two moving grids: each cell of a grid carries at most
// one square fragment, the same for every pixel that looks at it.
struct FragmentCell {
    vec2 lo;      // lower-left corner
    float side;
    float cov;    // coverage inside the square: born on the subject, fading at the end of its life
    vec2 shift;   // from where the fragment is to where it was born
};

float fragCellSize(int layer) {
    return Tile_Size * (layer == 0 ? 0.42 : 0.26);
}

// P units per second.
vec2 fragVelocity(int layer) {
    float ang = radians(Drift_Angle);
    return vec2(cos(ang), sin(ang)) * Drift_Speed * (0.09 + 0.06 * float(layer));
}

// The cell of a layer's grid over P.
vec2 fragCellOf(int layer, vec2 P) {
    return floor((P - fragVelocity(layer) * time) / fragCellSize(layer));
}

FragmentCell fragmentCell(int layer, vec2 cid) {
    float cs = fragCellSize(layer);
    vec2 vel = fragVelocity(layer);
    vec3 h = hash32(cid + 41.3 * float(layer) + 2.0);

    float life = 2.2 + 2.0 * h.z;
    float age = fract(time / life + h.x) * life;
    float k = age / life;

    vec2 cur = (cid + 0.5) * cs + vel * time + vec2(0.0, (h.y - 0.5) * 0.3 * cs);
    cur += bodyVelP(toUV(cur)) * 0.3 * Inertia;

    // Only fragments born on the subject exist.
    vec2 birth = cur - vel * age;
    vec4 bf = field(toUV(birth));
    // Strict for the same reason as a missing tile: Drift 0 means no fragment at all.
    float born = (bf.r >= 0.5 && h.y < 0.85 * Drift && Drift_Speed >= 0.001) ? 1.0 : 0.0;

    // Shrinks with age; longer-lived fragments are larger.
    float halfSide = cs * (0.42 - 0.2 * k) * (0.6 + 0.4 * h.z);
    FragmentCell c;
    c.lo = cur - vec2(halfSide);
    c.side = 2.0 * halfSide;
    c.cov = born * (1.0 - smoothstep(0.7, 1.0, k));
    c.shift = birth - cur;
    return c;
}

// Whole numbers a modulo cellGrid, in 0 .. cellGrid - 1 however the
// division rounds (a GPU may divide by a reciprocal).
vec2 wrapCells(vec2 a) {
    vec2 m = a - cellGrid * floor(a / cellGrid);
    m += cellGrid * vec2(lessThan(m, vec2(0.0)));
    m -= cellGrid * vec2(greaterThanEqual(m, cellGrid));
    return m;
}

// The cell table: cellGrid cells of each grid, their indices wrapped around,
// four texels a cell (two per layer). The cells pass fills it once a frame,
// so each pixel reads its cells instead of working them out.
ivec2 cellTableTexel(int layer, vec2 cid) {
    vec2 wrapped = wrapCells(cid);
    return ivec2(4 * int(wrapped.x) + 2 * layer, int(wrapped.y));
}

// The cells pass: the table's texel at `texel`. The table starts a cell before
// the first one on screen, so every cell a pixel can lie in is in it.
vec4 cellTexel(ivec2 texel) {
    int layer = (texel.x / 2) % 2;
    vec2 first = fragCellOf(layer, vec2(0.0)) - 1.0;
    vec2 cid = first + wrapCells(vec2(texel.x / 4, texel.y) - first);
    FragmentCell c = fragmentCell(layer, cid);
    return texel.x % 2 == 0 ? vec4(c.lo, c.side, c.cov) : vec4(c.shift, 0.0, 0.0);
}

FragmentCell fragmentCellAt(int layer, vec2 cid) {
#if FX_CELL_TABLE
    ivec2 t = cellTableTexel(layer, cid);
    vec4 a = texelFetch(cellTable, t, 0);
    vec4 b = texelFetch(cellTable, t + ivec2(1, 0), 0);
    FragmentCell c;
    c.lo = a.xy;
    c.side = a.z;
    c.cov = a.w;
    c.shift = b.xy;
    return c;
#else
    return fragmentCell(layer, cid);
#endif
}

void main() {
    vec2 uv = fxUV / maxUV;
    vec2 P = toP(uv);
    float px = PX();
    int pal = int(Palette + 0.5);
    float bw = 0.006 * Border + 0.0004;
    vec4 res = vec4(0.0);

    // Tiles on the subject. The field is read at the tile's centre so a tile
    // is shown or hidden whole.
    vec2 org, sz, tid;
    bsp(P, Tile_Size, Subdivide, org, sz, tid);
    vec2 C = org + 0.5 * sz;
    vec4 fc = field(toUV(C));
    float on = fc.r >= 0.5 ? 1.0 : 0.0;

    // Tiles near the outline go missing, a new set every epoch.
    float edgeness = 1.0 - smoothstep(0.6, 0.95, fc.g);
    float eA = floor(0.5 * Drift_Speed * time + 5.0 * hash21(3.1 * tid));
    // Strict: a hash of exactly 0 must not remove a tile when Drift or edgeness is 0.
    float gone = (Drift * 0.45 * edgeness > hash21(tid + 9.7 * eA)) ? 1.0 : 0.0;
    on *= 1.0 - gone;

    float eB = floor(0.7 * Drift_Speed * time + 3.0 * hash21(tid));
    if (hash21(1.9 * tid + eB) < Dropout) on = 0.0;

    // Drifting fragments. Each pixel looks only at the fragment of the cell
    // it lies in; one reaching beyond its cell is cut at the cell's edge.
    vec2 fragId[2], fragPix[2], fragLo[2];
    float fragSide[2], fragCov[2];
    for (int layer = 0; layer < 2; ++layer) {
        vec2 cid = fragCellOf(layer, P);
        FragmentCell c = fragmentCellAt(layer, cid);
        bool inside = all(greaterThanEqual(P, c.lo)) && all(lessThanEqual(P, c.lo + c.side));
        fragCov[layer] = inside ? c.cov : 0.0;
        fragId[layer] = 3.3 * cid + 100.0;
        // The fragment carries the piece of picture from where it was born.
        fragPix[layer] = toUV(P + c.shift);
        fragLo[layer] = c.lo;
        fragSide[layer] = c.side;
    }

    // Colour only what covers the pixel, in drawing order: the tile (bit 0),
    // then each fragment over the result so far. One colour evaluation serves
    // all three, and the loop ends once every pixel of a block is done, so a
    // software rasteriser colours each block as often as its busiest pixel
    // needs rather than three times.
    int covering = (on > 0.0 ? 1 : 0) | (fragCov[0] > 0.0 ? 2 : 0) | (fragCov[1] > 0.0 ? 4 : 0);
    while (covering != 0) {
        int item = findLSB(covering);
        covering &= covering - 1;
        bool tile = item == 0;
        int f = max(item - 1, 0);
        vec3 base = tileColour(tile ? tid : fragId[f], pal, tile ? uv : fragPix[f]);
        vec3 col = tile ? base : mix(vec3(0.92), base, 0.35);
        vec2 o = tile ? org : fragLo[f];
        vec2 size = tile ? sz : vec2(fragSide[f]);
        col = mix(col, mpal(pal, 5), frameLine(P, o, size, tile ? bw : 0.8 * bw, px));
        if (tile) {
            // Opaque except in the transparent gap along the sides.
            float gap = frameLine(P, org, sz, 0.004 * Gap + 0.0001, 0.5 * px);
            res = vec4(col * (1.0 - gap), 1.0 - gap);
        } else {
            res = over(vec4(col * fragCov[f], fragCov[f]), res);
        }
    }

    fragColor = safePM(vol3DPM(res, uv, Volume_3D));
}
