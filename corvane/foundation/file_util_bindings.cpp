#include "corvane/foundation/file_util_bindings.h"

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "corvane/foundation/file_util.h"
#include "platform/engine/application.h"
#include "platform/engine/errors.h"
#include "platform/script/bind.h"
#include "platform/script/errors.h"

namespace Corvane::Utils {

namespace {

using Corvane::Utils::FileUtil;
namespace FileSystem = Corvane::Utils::FileSystem;

enum class Access { Read, Change };

// Refuses a path the scripts may not reach with `access`.
void CheckReach(const std::string& path, Access access) {
    const std::string& data = Engine::Application::persistentDataPath();
    const std::string& installed = Engine::Application::streamingAssetsPath();
    // The folders themselves may be read (listed, tested), not changed.
    const bool read = access == Access::Read;
    if (FileSystem::IsInside(data, path, read)) return;
    if (read && FileSystem::IsInside(installed, path, true)) return;
    throw Engine::UnauthorizedAccessError(
        std::string(access == Access::Read ? "scripts read" : "scripts change") +
        " files only inside the application's folders: " + path);
}

// Binds one slot of the shape R(const std::string&, A...) as a static property: reading gives a
// function bound to the slot's current binding (with the reach check), writing replaces the slot.
template <class SlotT, class R, class... A>
void BindSlot(Script::Domain& domain, Script::ClassBinder<FileUtil>& binder, const char* name,
              SlotT& slot, Access access, typename SlotT::FunctionPointer system) {
    using Fn = std::function<R(std::string, A...)>;
    // A script function assigned to the slot becomes a host callback of the slot's shape.
    if constexpr (std::is_void_v<R>) {
        domain.Delegates().RegisterMethod<std::string, A...>();
    } else {
        domain.Delegates().RegisterFunction<R, std::string, A...>();
    }
    binder.StaticProperty(
        name,
        [&slot, access]() -> Fn {
            SlotT bound = slot;
            return [bound, access](std::string path, A... args) -> R {
                CheckReach(path, access);
                return bound(path, args...);
            };
        },
        [&slot, system](std::optional<Fn> replacement) {
            if (!replacement || !*replacement) {
                slot = system;
                return;
            }
            SlotT previous = slot;
            slot = [fn = *replacement, previous](const std::string& path, A... args) -> R {
                try {
                    return fn(path, args...);
                } catch (const Script::DomainReleasedError&) {
                    return previous(path, args...);
                }
            };
        });
}

}  // namespace

void BindFileUtil(Script::Domain& domain) {
    auto binder = Script::Bind<FileUtil>(domain, "Corvane.Utils.FileUtil");
    BindSlot<decltype(FileUtil::ExistsDirectory), bool>(domain, binder, "ExistsDirectory",
                                                        FileUtil::ExistsDirectory, Access::Read,
                                                        &FileSystem::ExistsDirectory);
    BindSlot<decltype(FileUtil::CreateDirectory), void>(domain, binder, "CreateDirectory",
                                                        FileUtil::CreateDirectory, Access::Change,
                                                        &FileSystem::CreateDirectory);
    BindSlot<decltype(FileUtil::ReadAllBytes), std::vector<std::uint8_t>>(
        domain, binder, "ReadAllBytes", FileUtil::ReadAllBytes, Access::Read,
        &FileSystem::ReadAllBytes);
    BindSlot<decltype(FileUtil::WriteAllBytes), void, std::vector<std::uint8_t>>(
        domain, binder, "WriteAllBytes", FileUtil::WriteAllBytes, Access::Change,
        &FileSystem::WriteAllBytes);
    BindSlot<decltype(FileUtil::GetFiles), std::vector<std::string>>(
        domain, binder, "GetFiles", FileUtil::GetFiles, Access::Read, &FileSystem::GetFiles);
    BindSlot<decltype(FileUtil::Delete), void>(domain, binder, "Delete", FileUtil::Delete,
                                               Access::Change, &FileSystem::Delete);
    BindSlot<decltype(FileUtil::DeleteDirectory), void, bool>(
        domain, binder, "DeleteDirectory", FileUtil::DeleteDirectory, Access::Change,
        &FileSystem::DeleteDirectory);
}

}  // namespace Corvane::Utils
