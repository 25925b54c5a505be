// The desktop build: the callers' fsync calls made their writes durable already.
#include "platform/engine/durable_storage.h"

namespace Engine::DurableStorage {

void Flush() {}

}  // namespace Engine::DurableStorage
