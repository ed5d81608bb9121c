// ffgl-params <plugin.so>: what a host learns about an FFGL plugin before it
// draws anything — identity, capabilities and the full parameter table.
// Display names need a GL instance, so a headless context is made for them;
// without one the rest of the table is still printed.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/HeadlessGL.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"

namespace {

// Takes a length because the identifier is passed as a raw array with its sizeof, so zero bytes
// inside it are shown rather than ending the text. A byte of 0 becomes \x00; printable ASCII is
// copied as it is.
std::string Printable(const char* bytes, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            // An escape is four characters plus the terminator, so eight bytes are enough for any
            // byte value.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        }
    }
    return out;
}

// %g keeps up to six significant digits and drops trailing zeros, so 0.5 prints as 0.5 and 1 as 1.
std::string Number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

// An unknown type keeps its number in the output, so an unexpected answer can still be read.
std::string TypeName(uint32_t type) {
    switch (type) {
        case FF_EFFECT:
            return "effect (0)";
        case FF_SOURCE:
            return "source (1)";
        case FF_MIXER:
            return "mixer (2)";
        default:
            return "unknown (" + std::to_string(type) + ")";
    }
}

// Keeps a null pointer apart from an empty string: the first prints (null), the second a pair of
// quotes.
std::string Quoted(bool isNull, const std::string& text) { return isNull ? "(null)" : "\"" + text + "\""; }

// Anything other than 0 or 1 is printed as a number instead of being taken as a yes.
std::string YesNo(uint32_t answer) {
    if (answer == 1) return "yes";
    if (answer == 0) return "no";
    return "answer " + std::to_string(answer);
}

// Text already as wide as the column is returned whole, never cut. The size test also keeps the
// unsigned subtraction from wrapping round.
std::string Pad(const std::string& s, size_t width) { return s.size() >= width ? s : s + std::string(width - s.size(), ' '); }

// One line of the table, with its cells in the header's order. The option lines are printed
// beneath it and take no part in the column widths.
struct Row {
    std::string cells[6];
    std::vector<std::string> optionLines;
};

// Returns the exit status so that main can report and leave in one statement. Status 1 means the
// plugin could not be read; a wrong command line gives 2.
int Fail(const std::string& message) {
    std::fprintf(stderr, "ffgl-params: %s\n", message.c_str());
    return 1;
}

}  // namespace

constexpr const char* kUsage =
    "usage: ffgl-params PLUGIN\n"
    "\n"
    "Prints what a host learns about an FFGL plugin before it draws anything:\n"
    "identity, capabilities and the full parameter table (display names need\n"
    "an OpenGL context; without one the rest is still printed).\n"
    "PLUGIN is the plugin file, e.g. ~/.local/lib/vey-tavlin/VeyTavlin.so or\n"
    "build/VeyTavlin.so. tavlin-render --list-params explains each parameter.\n";

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string path = argv[1];
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return Fail(path + ": no such file");
    // A directory passes the stat call above, so it is caught here with a clearer message than a
    // failed load would give.
    if (S_ISDIR(info.st_mode)) return Fail(path + ": is a directory, not a plugin file");

    host::PluginLibrary library;
    if (!library.Open(path)) return Fail(library.Error());
    library.Initialise();

    std::optional<host::PluginIdentity> id = library.Identity();
    if (!id) return Fail(path + ": " + library.Error());

    std::printf("Plugin %s\n\n", path.c_str());
    std::printf("Identity\n");
    std::printf("  identifier      %s\n", Printable(id->rawUniqueId, sizeof id->rawUniqueId).c_str());
    std::printf("  name            %s\n", Printable(id->name.data(), id->name.size()).c_str());
    std::printf("  type            %s\n", TypeName(id->type).c_str());
    std::printf("  FFGL API        %u.%u\n", id->apiMajor, id->apiMinor);
    if (id->hasExtendedInfo) {
        std::printf("  version         %u.%u\n", id->versionMajor, id->versionMinor);
        std::printf("  description     %s\n", Quoted(id->descriptionIsNull, id->description).c_str());
        std::printf("  about           %s\n", Quoted(id->aboutIsNull, id->about).c_str());
        // Says none only when both the size and the pointer are empty. If just one is set, both
        // are printed so that the mismatch shows.
        if (id->extendedDataSize == 0 && !id->extendedDataBlock)
            std::printf("  extended data   none\n");
        else
            std::printf("  extended data   %u bytes at %p\n", id->extendedDataSize, id->extendedDataBlock);
    } else {
        std::printf("  extended info   none (code 13 failed)\n");
    }

    const host::PluginCapabilities caps = library.Capabilities();
    std::printf("\nCapabilities\n");
    std::printf("  set time                  %s\n", YesNo(caps.setTime).c_str());
    std::printf("  minimum inputs            %u\n", caps.minInputs);
    std::printf("  maximum inputs            %u\n", caps.maxInputs);
    std::printf("  top-left orientation      %s\n", YesNo(caps.topLeftOrientation).c_str());

    // Display names come from an instance only.
    host::HeadlessGL gl;
    // Declared after the library and the context, so on any return it is destroyed before both of
    // them.
    std::unique_ptr<host::PluginInstance> instance;
    std::string displayNote;
    // Neither a missing context nor a refused instance ends the program. Each leaves the instance
    // empty and a note that is printed below the table.
    if (gl.Create(4, 1, false)) {
        instance = std::make_unique<host::PluginInstance>(library, 64, 36);
        if (!instance->IsValid()) {
            instance.reset();
            displayNote = "display names unavailable: the plugin refused a GL instance (code 18)";
        }
    } else {
        displayNote = "display names unavailable: " + gl.Error();
    }

    const uint32_t count = library.NumParameters();
    // FF_FAIL comes back in the same unsigned value as a count, so it has to be ruled out before
    // the number is used as one.
    if (count == FF_FAIL) {
        // The instance goes before the plugin is deinitialised, on this path as on the other ways
        // out below.
        instance.reset();
        library.Deinitialise();
        return Fail(path + ": the plugin refuses the parameter count (code 4)");
    }
    // Without an instance the handle is null, and the rows are still read; a row without a display
    // name shows a dash.
    std::vector<host::ParameterInfo> table = library.Parameters(instance ? instance->Handle() : nullptr);
    // A table of another length than the announced count is treated as a failed read, so no
    // partial table is printed.
    if (table.size() != count) {
        instance.reset();
        library.Deinitialise();
        return Fail(path + ": " + library.Error());
    }

    std::vector<Row> rows;
    Row header;
    header.cells[0] = "#";
    header.cells[1] = "name";
    header.cells[2] = "display name";
    header.cells[3] = "kind";
    header.cells[4] = "range / options";
    header.cells[5] = "default";
    rows.push_back(header);
    for (const host::ParameterInfo& p : table) {
        Row r;
        r.cells[0] = std::to_string(p.index);
        r.cells[1] = p.name;
        r.cells[2] = p.hasDisplayName ? p.displayName : "-";
        r.cells[3] = host::ParameterKindName(p.type);
        r.cells[5] = Number(p.defaultValue);
        // An option parameter with an empty list still says 0 options, and a parameter of another
        // type that has options lists them too. The range is shown only when neither applies.
        if (p.type == FF_TYPE_OPTION || !p.options.empty()) {
            r.cells[4] = std::to_string(p.options.size()) + (p.options.size() == 1 ? " option" : " options");
            for (const host::ParameterOption& o : p.options) {
                r.optionLines.push_back(Pad(Number(o.value), 4) + " " + o.label);
                // Compares the floats exactly, so a default that equals no option's value stays a
                // bare number. If several options share the default's value, each of their labels
                // is added.
                if (o.value == p.defaultValue) r.cells[5] += " (" + o.label + ")";
            }
        } else if (p.hasRange) {
            r.cells[4] = Number(p.range.min) + " .. " + Number(p.range.max);
        } else {
            r.cells[4] = "-";
        }
        rows.push_back(std::move(r));
    }
    // The header is the first row, so its titles count towards the widths as well. Widths are in
    // bytes.
    size_t width[6] = {};
    for (const Row& r : rows)
        for (int c = 0; c < 6; ++c) width[c] = std::max(width[c], r.cells[c].size());

    std::printf("\nParameters (%u)\n", count);
    // Adds up to the column where the fifth cell starts: the left margin of 2 plus four columns
    // with a gap of 2 each. With widths 2, 4, 12 and 6 that is 2 + 4 + 6 + 14 + 8 = 34, and the
    // option lines start two further in, at 36.
    size_t optionIndent = 2;
    for (int c = 0; c < 4; ++c) optionIndent += width[c] + 2;
    for (const Row& r : rows) {
        std::string line = "  ";
        // The last cell gets no padding, and the loop below removes what an empty last cell would
        // leave behind.
        for (int c = 0; c < 6; ++c) line += (c < 5 ? Pad(r.cells[c], width[c] + 2) : r.cells[c]);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::printf("%s\n", line.c_str());
        for (const std::string& o : r.optionLines) std::printf("%s%s\n", std::string(optionIndent + 2, ' ').c_str(), o.c_str());
    }
    if (!displayNote.empty()) std::printf("\n(%s)\n", displayNote.c_str());

    // Must happen while the context and the loaded library still exist, hence the explicit reset
    // before deinitialising.
    instance.reset();
    library.Deinitialise();
    return 0;
}
