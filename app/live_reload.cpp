/*
 * Compares the scripts folder's contents with a remembered copy and, when they differ, puts a
 * newly built script domain into the running game. Poll takes the fingerprint and calls Reload,
 * which first checks that a reload is permitted, then builds, loads and binds the new domain, and
 * last hands it over. The reason for a refusal travels through _lastError, which Reload clears at
 * its start and Poll logs.
 */
#include "app/live_reload.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/enter.h"
#include "app/host_bindings.h"
#include "corvane/bridge/game.h"
#include "platform/engine/log.h"
#include "platform/script/domain.h"

namespace App {

namespace fs = std::filesystem;
using Engine::Log;

ScriptReloader::ScriptReloader(fs::path scripts, Builder build)
    : _scripts(std::move(scripts)), _build(std::move(build)), _fingerprint(Fingerprint()) {}

// Every Lua file's relative path and content, sorted: any edit, addition or removal changes it.
// Contents rather than modification times, so that an edit within the clock's granularity is
// seen too (a scripts folder is small).
std::string ScriptReloader::Fingerprint() const {
    std::vector<std::pair<std::string, std::string>> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(_scripts, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->path().extension() != ".lua") continue;
        std::ifstream in(it->path(), std::ios::binary);
        files.emplace_back(it->path().lexically_relative(_scripts).generic_string(),
                           std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // Directory iteration has no fixed order; without the sort, an untouched folder could look
    // changed.
    std::sort(files.begin(), files.end());
    std::string print;
    // The size ahead of each text keeps the entries apart: a.lua holding x=1 adds a.lua, NUL, 3,
    // NUL, x=1.
    for (const auto& [path, text] : files)
        print += path + '\0' + std::to_string(text.size()) + '\0' + text;
    return print;
}

ScriptReloader::Result ScriptReloader::Poll() {
    std::string now = Fingerprint();
    if (now == _fingerprint) return Result::Unchanged;
    // Stored before the reload, so scripts that fail to build are not built again at the next
    // poll, but after the next edit.
    _fingerprint = std::move(now);
    Result result = Reload();
    if (result == Result::Failed) {
        Log::Error("[Reload] the changed scripts are not used, the running ones go on: {0}",
                   _lastError);
    } else {
        Log::Info("[Reload] scripts reloaded ({0})", _reloads);
    }
    return result;
}

ScriptReloader::Result ScriptReloader::Reload() {
    _lastError.clear();
    if (!Corvane::Game::IsLive()) {
        _lastError = "the game is not running";
        return Result::Failed;
    }
    if (!Enter::allowUnsignedScripts) {
        _lastError = "unsigned script assemblies are not allowed";
        return Result::Failed;
    }
    Script::Domain domain;
    try {
        auto bytes = _build(_scripts);
        if (!bytes) {
            _lastError = "no Lua module in " + _scripts.string();
            return Result::Failed;
        }
        domain = Script::Domain::Create();
        domain.LoadAssembly(*bytes);
        BindScriptApi(domain);
    } catch (const std::exception& e) {
        if (auto* s = dynamic_cast<const Script::ScriptError*>(&e))
            _lastError = s->FullText();
        else
            _lastError = e.what();
        // The domain is still empty when the build itself threw; one already created is released
        // here, as it was not handed over.
        if (domain) domain.Release();
        return Result::Failed;
    }
    // An empty text from ReplaceDomain means success; any other text is the reason for the
    // refusal.
    _lastError = Corvane::Game::sharedGame->ReplaceDomain(domain);
    if (!_lastError.empty()) return Result::Failed;
    ++_reloads;
    return Result::Reloaded;
}

}  // namespace App
