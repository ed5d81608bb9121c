/*
 * Declares the tile effect's parameters, then passes its shader and a filled setup to the shared
 * base class in one SetupEffect call.
 */
#include "plugin/Tavlin.h"

#include "effect/Tavlin.glsl.h"

namespace plugin {

Tavlin::Tavlin() {
    // The order of these calls matters to clients that set parameters by index: the frei0r tests
    // use 0 for Palette and 1 for Tile_Size.
    AddOptionParam("Palette", {"Classic", "Gold Frame", "Neon", "Mono", "Pastel"}, 1);
    AddRangeParam("Tile_Size", 0.045f, 0.02f, 0.4f);
    AddRangeParam("Subdivide", 0.35f, 0.0f, 1.0f);
    AddRangeParam("Border", 0.3f, 0.0f, 1.0f);
    AddRangeParam("Gap", 0.5f, 0.0f, 1.0f);
    AddRangeParam("Dropout", 0.2f, 0.0f, 0.9f);
    AddRangeParam("Image_Amount", 0.55f, 0.0f, 1.0f);
    AddRangeParam("Shuffle", 0.2f, 0.0f, 4.0f);
    AddRangeParam("Drift", 0.3f, 0.0f, 1.0f);
    AddRangeParam("Drift_Speed", 0.6f, 0.0f, 3.0f);
    AddRangeParam("Drift_Angle", 180.0f, 0.0f, 360.0f);
    AddRangeParam("Volume_3D", 0.0f, 0.0f, 1.0f);
    framework::EffectSetup setup;
    setup.studioRelief = true;
    setup.autoMaterial = debris::MaterialId::Solid;
    setup.mask = framework::EffectSetup::Mask::PersonByAlpha;
    // The fragment grids: cells of 0.42 and 0.26 tile sides, two texels per
    // layer in each.
    setup.cellSideParam = "Tile_Size";
    // The smaller of the two grids: at the default Tile_Size of 0.045 its cell side is 0.0117.
    setup.cellSideShare = 0.26f;
    setup.cellTexels = 4;
    SetupEffect(effect::kTavlin, setup);
}

}  // namespace plugin
