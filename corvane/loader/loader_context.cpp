/*
 * Moves a load's context from pending to its final status and hands it to the attached callback;
 * the status is set first, so code inside the callback already sees the outcome.
 */
#include "corvane/loader/loader_context.h"

#include <utility>

#include "corvane/foundation/chief.h"

namespace Corvane {

std::shared_ptr<LoaderContext> LoaderContext::Create(std::string uri) {
    return std::make_shared<LoaderContext>(Key{}, std::move(uri));
}

void LoaderContext::DoCompleted() {
    if (!completed) return;
    Callback callback = std::move(completed);
    // A moved-from std::function is left in an unspecified state, so this assignment is what makes
    // it test as empty.
    completed = nullptr;
    Chief::Invoke(callback, std::static_pointer_cast<LoaderContext>(shared_from_this()));
}

bool LoaderContext::Finish(int finalStatus) {
    if (status != kPending) return false;
    status = finalStatus;
    DoCompleted();
    return true;
}

void LoaderContext::Release() {
    completed = nullptr;
    status = kReleased;
}

std::string LoaderContext::ToString() const {
    return "LoaderContext(" + uri + ", " + std::to_string(status) + ")";
}

}  // namespace Corvane
