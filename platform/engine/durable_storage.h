#pragma once
// Durable writes on every platform. The desktop host makes a write durable with fsync where it
// matters (a replaced file, a finished download, a preferences commit); in the browser the
// persistent folders are IndexedDB folders whose file calls land in memory, so at those same
// points the host asks for a flush that writes them through to IndexedDB.

namespace Engine::DurableStorage {

/// Makes the persistent folders' writes so far durable where the file calls do not: in the
/// browser, starts writing them through to IndexedDB (asynchronous; flushes asked for while one
/// runs are joined into one more). Nothing on the desktop, whose fsync calls did it. Safe from
/// any thread.
void Flush();

}  // namespace Engine::DurableStorage
