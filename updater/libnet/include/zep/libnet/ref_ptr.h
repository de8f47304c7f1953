// The intrusive pointer that holds every counted object of the updater. Counted objects have
// AddRef and Release as their first two operations and no interface query.
#pragma once

#include <utility>

namespace zep::libnet {

template <class T>
class RefPtr {
public:
    RefPtr() = default;
    // Takes over a reference the caller already owns (what a factory hands out).
    static RefPtr Adopt(T* object) {
        RefPtr p;
        p.object_ = object;
        return p;
    }
    explicit RefPtr(T* object) : object_(object) {
        if (object_) object_->AddRef();
    }
    RefPtr(const RefPtr& other) : RefPtr(other.object_) {}
    RefPtr(RefPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ~RefPtr() { reset(); }

    RefPtr& operator=(T* object) {
        if (object != object_) {
            if (object) object->AddRef();
            T* old = std::exchange(object_, object);
            if (old) old->Release();
        }
        return *this;
    }
    RefPtr& operator=(const RefPtr& other) { return *this = other.object_; }
    RefPtr& operator=(RefPtr&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(object_, std::exchange(other.object_, nullptr));
            if (old) old->Release();
        }
        return *this;
    }

    void reset() {
        if (T* old = std::exchange(object_, nullptr)) old->Release();
    }
    // For out parameters: releases what is held and gives the slot to fill with an owned
    // reference.
    T** put() {
        reset();
        return &object_;
    }

    // Hands the held reference to the caller, who now owns it.
    T* detach() { return std::exchange(object_, nullptr); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

}  // namespace zep::libnet
