// `corvane check`: the checks of `corvane pack` without its output, for an editor or a commit
// hook: every Lua module compiled, every template, scene and UI package read, every JSON file
// parsed; each fault named with its file and place.

#include <filesystem>
#include <iostream>
#include <memory>

#include "app/components.h"
#include "corvane/pack/pack.h"
#include "corvane/update/update_scene.h"
#include "platform/engine/assets/component_registry.h"
#include "tools/corvane/commands.h"

namespace Corvane::Tools {

namespace {

int RunCheckCommand(const std::string& project) {
    std::error_code ec;
    if (!std::filesystem::is_directory(project, ec)) {
        std::cerr << "corvane check: project folder " << project << " does not exist\n";
        return ExitStatus::kUsage;
    }
    Pack::PackOptions options;
    options.project = project;
    options.knownComponent = HostComponentTypes();
    // As pack has it: the project's own update screen is checked with the rest.
    options.installedFiles[App::kUpdateScreenFile] = std::string(App::DefaultUpdateScreenPackage());
    try {
        const Pack::PackSummary s = Pack::CheckProject(options);
        std::cout << "checked version " << s.version << ": " << s.assets << " assets in "
                  << s.bundles << " bundles, no faults\n";
        return ExitStatus::kOk;
    } catch (const Pack::PackError& e) {
        std::cerr << "corvane check: " << e.what() << "\n";
        return ExitStatus::kFailed;
    } catch (const std::exception& e) {
        std::cerr << "corvane check: unexpected failure: " << e.what() << "\n";
        return ExitStatus::kFailed;
    }
}

}  // namespace

std::function<bool(const std::string&)> HostComponentTypes() {
    // The engine's, the physics' and the host's own components: what a scene may place.
    App::RegisterComponents();
    return [](const std::string& type) { return Engine::ComponentRegistry::IsRegistered(type); };
}

void RegisterCheckCommand(CLI::App& app, int& exitCode) {
    auto project = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand("check",
                                       "Check a game project as pack does (scripts, templates, "
                                       "scenes, UI, JSON), writing nothing");
    cmd->add_option("project", *project, "The project folder (holds project.json)")->required();
    cmd->callback([project, &exitCode] { exitCode = RunCheckCommand(*project); });
}

}  // namespace Corvane::Tools
