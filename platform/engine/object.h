#pragma once
// The root of every engine object: identity, name and liveness, and `Ref<T>`, the reference
// type that tests liveness.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace Engine {

/// Base of scene objects, components and assets. Objects are held by `std::shared_ptr`; once
/// destroyed, an object keeps its memory for as long as someone still refers to it, but every
/// liveness test (`Ref<T>::operator bool`, `Object::IsAlive`) reads it as absent.
class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    /// Identifier unique among live objects (positive, never reused within a process).
    int GetInstanceID() const { return _instanceId; }
    const std::string& name() const { return _name; }
    void SetName(std::string name) {
        _name = std::move(name);
        NoteHierarchyChange();
    }
    /// Changes whenever an object is renamed or the children of a transform change (added,
    /// removed, reordered, destroyed): a cache of lookups by name or path below an object is
    /// current while it stays the same.
    static std::uint64_t hierarchyVersion() {
        return s_hierarchyVersion.load(std::memory_order_relaxed);
    }
    bool IsDestroyed() const { return _destroyed; }
    /// Whether `Destroy` was called and the destruction waits for the end of the frame.
    bool IsDestroyPending() const { return _destroyPending; }

    /// Destroys the object at the end of the current frame (at once when no player runs).
    static void Destroy(const std::shared_ptr<Object>& object);
    /// Destroys the object now. Meant for tools and tests; inside a frame prefer `Destroy`.
    static void DestroyImmediate(const std::shared_ptr<Object>& object);
    /// Liveness test for a raw pointer: present and not destroyed.
    static bool IsAlive(const Object* object) { return object && !object->_destroyed; }

    /// Text form used by logs: the name and the type.
    virtual std::string ToString() const;

protected:
    static void NoteHierarchyChange() {
        s_hierarchyVersion.fetch_add(1, std::memory_order_relaxed);
    }
    explicit Object(std::string name = {});
    /// Does the work of destruction for this kind of object; called once. The base marks the
    /// object destroyed; overrides call it after their own work.
    virtual void DestroyNow();
    void MarkDestroyed() { _destroyed = true; }

private:
    friend class Player;
    int _instanceId;
    std::string _name;
    inline static std::atomic<std::uint64_t> s_hierarchyVersion{0};
    bool _destroyed = false;
    bool _destroyPending = false;
};

/// A reference to an engine object that counts as set only while the object is present and
/// not destroyed. It may still hold a destroyed object (`get()` returns it), exactly like a
/// script that keeps a destroyed object.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(std::shared_ptr<T> p) : _p(std::move(p)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : _p(other.shared()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(std::shared_ptr<U> p) : _p(std::move(p)) {}

    /// Liveness: present and not destroyed.
    explicit operator bool() const { return _p && !_p->IsDestroyed(); }
    /// Whether no object is held at all (not even a destroyed one).
    bool IsNull() const { return !_p; }
    T* operator->() const { return _p.get(); }
    T& operator*() const { return *_p; }
    T* get() const { return _p.get(); }
    const std::shared_ptr<T>& shared() const { return _p; }
    void Reset() { _p.reset(); }

    /// Identity comparison (the same object, destroyed or not).
    template <class U>
    bool operator==(const Ref<U>& other) const {
        return static_cast<const void*>(_p.get()) == static_cast<const void*>(other.get());
    }

private:
    std::shared_ptr<T> _p;
};

/// Casts a reference to a derived type; empty when the object is not a `T`.
template <class T, class U>
Ref<T> RefCast(const Ref<U>& ref) {
    return Ref<T>(std::dynamic_pointer_cast<T>(ref.shared()));
}

/// A shared reference to `object` as its own type.
template <class T>
Ref<T> RefTo(T* object) {
    if (!object) return {};
    return Ref<T>(std::static_pointer_cast<T>(object->shared_from_this()));
}

}  // namespace Engine
