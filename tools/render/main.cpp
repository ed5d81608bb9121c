// tavlin-render: puts footage (or the built-in performer) through an FFGL
// effect plugin as a live host does and writes video, pictures or a contact
// sheet. Every failure is one line on standard error and a non-zero exit.
#include <cstdio>
#include <exception>
#include <new>

#include "tools/render/Job.h"
#include "tools/render/Options.h"
#include "tools/render/PluginHost.h"
#include "tools/render/RenderError.h"

int main(int argc, char** argv) {
    using namespace render;
    InstallInterruptHandler();
    Options options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const RenderError& e) {
        std::fprintf(stderr, "tavlin-render: %s\n", e.what());
        return 2;
    }
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    try {
        // Read once by the plugin at its first frame, so it is set first.
        SetDemoClock(options.demoClock);
        if (options.listParams) return ListParameters(options);
        return options.sheet ? RunContactSheet(options) : RunRender(options);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tavlin-render: %s\n", e.what());
        return 2;
    } catch (const RenderError& e) {
        std::fprintf(stderr, "tavlin-render: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tavlin-render: out of memory\n");
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavlin-render: unexpected failure: %s\n", e.what());
        return 1;
    }
}
