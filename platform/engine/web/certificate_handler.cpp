/*
 * Wraps a handler's certificate decision so that an exception it throws becomes a refusal,
 * replacing any failure reason set before the throw.
 */
#include "platform/engine/web/certificate_handler.h"

#include <exception>

namespace Engine {

bool CertificateHandler::Validate(CertificateChain& chain) {
    try {
        return ValidateCertificate(chain);
    } catch (const std::exception& e) {
        chain.failureReason = std::string("certificate handler failed: ") + e.what();
    } catch (...) {
        chain.failureReason = "certificate handler failed";
    }
    return false;
}

}  // namespace Engine
