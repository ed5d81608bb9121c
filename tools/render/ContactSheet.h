// A contact sheet: the same input moment under several looks, one labelled
// cell per look, laid out in a grid. Each group of cells (the preset files,
// or one option's values) starts on a new row.
#pragma once

#include <string>
#include <vector>

#include "tools/render/Parameters.h"
#include "tools/render/PixelOps.h"

namespace render {

struct SheetCell {
    std::string label;
    std::vector<Assignment> look;  // on top of the command line's settings
    Image picture;                 // premultiplied, bottom row first
};

using SheetGroup = std::vector<SheetCell>;

// A cell for every value of an option parameter; throws RenderError when the
// name is unknown or not an option.
SheetGroup SweepCells(const ParameterTable& table, const std::string& name);
// A cell per preset file, labelled with the file's name without folder and
// extension.
SheetGroup PresetCells(const std::vector<std::string>& files);

// Lays the cells out: pictures composited over cellBackground, labels under
// them, a title line on top, on a dark sheet. columns 0 chooses up to six.
Image ComposeSheet(const std::string& title, const std::vector<SheetGroup>& groups, int columns,
                   Colour cellBackground);

}  // namespace render
