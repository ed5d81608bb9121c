/*
 * Keeps the wording shown to users in one constant table and builds explanation text from it. A
 * caller looks up a note with Find, which scans the table that Notes returns, and passes it to
 * Paragraph to get a single string. Option parameters go another way: OptionPositions takes the
 * labels from its caller and prints each with the number OptionPosition computes for it. The table
 * is built once and not changed afterwards, so these functions share no mutable state and can be
 * called in any order.
 */
#include "tools/guide/ParameterGuide.h"

#include <cstdio>

namespace guide {

// Returns the same vector on each call, so pointers and references into it stay good until static
// objects are destroyed at process exit.
const std::vector<ParameterNote>& Notes() {
    // Built on the first call, and the language makes that initialisation thread-safe. Each row is
    // filled by position: name, what, typical, dependsOn. A parameter that depends on nothing gets
    // "" and not a null pointer, because Paragraph reads the first character of dependsOn without
    // a null check.
    static const std::vector<ParameterNote> notes = {
        {"Palette", "The six flat colours the tiles are painted in, and the border colour.",
         "Gold Frame (gold borders), Neon (cyan borders, saturated fields), Mono for greys.", ""},
        {"Tile_Size", "Side of the largest tiles as a share of the picture's height.",
         "0.03 fine mosaic, 0.045 default, 0.1 to 0.2 bold blocks.", ""},
        {"Subdivide", "How likely a tile is split again into smaller ones (up to four times).",
         "0 an even grid, 0.35 default, 0.7 and up a busy mix of sizes.", "Tile Size (the largest tile)."},
        {"Border", "Width of the line drawn round every tile.", "0 hairline, 0.3 default, 1 heavy frame.",
         "Palette (its colour)."},
        {"Gap", "Width of the see-through gap between tiles.", "0 tiles touch, 0.5 default, 1 wide gaps.", ""},
        {"Dropout", "Share of tiles missing at any moment; the missing ones change over time.",
         "0 a solid body, 0.2 default, 0.5 and up sparse.", "Drift Speed (how fast the missing tiles change)."},
        {"Image_Amount", "Share of tiles that show the performer's own picture (in grey) instead of a flat colour.",
         "0 only colours, 0.55 default, 1 all picture.", ""},
        {"Shuffle", "How often each tile draws a new colour, per second.",
         "0 fixed colours, 0.2 default (a slow change), 2 to 4 flicker.", ""},
        {"Drift", "Share of tiles at the outline that break away, and how many fragments fly off the body.",
         "0 none, 0.3 default, 0.8 the body dissolves.", "Drift Speed above 0 (at 0 there are no fragments)."},
        {"Drift_Speed", "Speed of the flying fragments and of the tiles going missing.",
         "0 still, 0.6 default, 2 to 3 fast.", "Drift (the fragments) and Dropout (the missing tiles)."},
        {"Drift_Angle", "Direction the fragments fly, in degrees: 0 right, 90 up, 180 left, 270 down.",
         "180 default (left), 90 rising.", "Drift and Drift Speed above 0."},
        {"Volume_3D", "The effect's own relief: one key light shades the tiled body as if rounded.",
         "0 flat (default), 0.4 gentle, 1 strong.", ""},
        {"Motion_Mode", "Motion shows the effect only where the performer moves (the plain picture elsewhere).",
         "No Motion (default) everywhere; Motion for a trail that follows movement.", ""},
        {"Motion", "Strength of the motion reveal.", "1 default.", "Motion Mode = Motion."},
        {"Motion_Sens", "How small a movement counts as motion.", "0.6 default, 1 the slightest change.",
         "Motion Mode = Motion."},
        {"Motion_Decay", "How long the motion trail lingers (share kept each frame at 60 fps).",
         "0.92 default (about half a second), 0.98 long trails, 0.5 short.", "Motion Mode = Motion."},
        {"Studio_3D", "A glossy studio look over the finished picture: relief, rim light and shadows.",
         "0 off (default), 0.5 clearly lit, 1 strong.", ""},
        {"Debris", "How many debris pieces are thrown off the body when it moves (up to 96 at once).",
         "0.35 default, 0.7 and up a storm.", "Material other than None (the default None throws no debris)."},
        {"Collide", "How strongly debris bounces off the body, the floor and the picture's sides.",
         "1 default, 0 pieces pass through everything.", "Material other than None or Light."},
        {"Ground", "Whether the bottom of the picture is a floor pieces land on (above 0.5) or an open edge.",
         "1 default (a floor), 0 pieces fall out.", "Material other than None or Light, and Collide above 0."},
        {"Material", "What the debris is made of: chips, leaves, drops, fire, glints, sparks, dust or pixel blocks.",
         "None (default, no debris), Gas Fire, Sparks, Leaf Paper.", "Debris above 0."},
        {"Edge_Smooth", "Steadies the performer's outline from frame to frame so the tiles do not jitter.",
         "0.8 default, 0 follows every frame exactly.", "Scope = Person."},
        {"Inertia", "How strongly the body's motion pushes fragments and newborn debris.",
         "1 default, 0 the body's motion is ignored, 2 flung hard.", "Drift or Debris above 0."},
        {"Scope", "Person tiles only the performer; Full Frame tiles the whole picture.",
         "Person (default) for keyed footage, Full Frame for any picture.", ""},
        {"Mask_Source",
         "Where the performer comes from: the input's alpha (Alpha (VeyAlpha), keyed footage) or its brightness "
         "(Luma Key). An opaque input keyed by alpha is all performer.",
         "Alpha (VeyAlpha) for keyed footage, Luma Key for a lit performer before a dark background.",
         "Scope = Person."},
        {"Luma_Key", "Brightness above which the picture counts as performer.",
         "0.12 default, 0.3 a lit performer before a dark room, higher for a brighter room.",
         "Mask Source = Luma Key and Scope = Person."},
        {"Render_Scale", "Size the effect is drawn at before it is scaled to the output; smaller is faster.",
         "Auto (default: full size up to about 4K), Full, 75%, 50% for a slow machine.", ""},
    };
    return notes;
}

// The match is exact, including case and underscores: "Tile_Size" finds its row, while the display
// form "Tile Size" gives null. The result points into the static table, so the caller must not
// free it.
const ParameterNote* Find(const std::string& name) {
    // Comparing a std::string with a const char* compares the characters, not the addresses. A
    // linear scan is enough for a table this short.
    for (const ParameterNote& note : Notes())
        if (name == note.name) return &note;
    // An unknown name is an ordinary result here, so callers have to test for null before they
    // pass the note on to Paragraph.
    return nullptr;
}

// The table's texts carry their own full stops, so the pieces are joined with spaces and labels
// only. For "Border" the result ends "1 heavy frame. Depends on: Palette (its colour)."
std::string Paragraph(const ParameterNote& note) {
    // The first operand is made a std::string because two plain C strings cannot be added with +.
    std::string text = std::string(note.what) + " Typical: " + note.typical;
    // An empty dependsOn drops the whole clause, so the text for "Palette" stops after its typical
    // values.
    if (*note.dependsOn) text += " Depends on: " + std::string(note.dependsOn);
    return text;
}

// Option 1 of 5 sits at 1 / 4 = 0.25, and round(0.25 * 4) picks option 1 again. The option is not
// checked against count; the result stays in 0..1 only while option is below count.
double OptionPosition(size_t option, size_t count) {
    // With one option the divisor would be 0, and with none the unsigned count - 1 would wrap
    // round, so both cases give 0.
    return count < 2 ? 0.0 : static_cast<double>(option) / static_cast<double>(count - 1);
}

// An empty list gives an empty string, and a single label comes out at position 0.
std::string OptionPositions(const std::vector<std::string>& labels) {
    std::string text;
    for (size_t i = 0; i < labels.size(); ++i) {
        char position[32];
        // %g prints up to six significant digits and drops trailing zeros, so 0.5 stays "0.5" and
        // the last option prints as "1". Option 1 of 4 prints as 0.333333, which still picks the
        // right option: 0.333333 * 3 rounds to 1.
        std::snprintf(position, sizeof position, "%g", OptionPosition(i, labels.size()));
        // The brackets round the conditional are needed because + binds tighter than ?:. The first
        // label gets no comma before it.
        text += (i ? ", " : "") + labels[i] + " (" + position + ")";
    }
    return text;
}

}  // namespace guide
