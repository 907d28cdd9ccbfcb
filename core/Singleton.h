// The one-object rule of the managers and facades: the object is reached through
// instance(), created on first use; constructing one any other way throws SingletonError
// (code 1024) naming the class.
#pragma once

#include <stdexcept>
#include <string>

#include "runtime/Singletons.h"

class SingletonError : public std::runtime_error {
public:
    static constexpr int kCode = 1024;
    explicit SingletonError(const std::string& className)
        : std::runtime_error("!!!! ERROR: class " + className + " can not be instanced !!!!") {}
    int code() const { return kCode; }
};

// Base of a class T with one object for the whole process. T has a public default
// constructor that passes its class name here; only instance() gets past the check.
// The object is never destroyed, so it outlives every static that may still use it.
// A T with resetForTest() registers it with rt::Singletons when the object is made.
template <class T>
class Singleton {
public:
    static T& instance() {
        static T* const one = make();
        return *one;
    }

    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

protected:
    explicit Singleton(const char* className) {
        if (!constructing()) throw SingletonError(className);
        constructing() = false;
    }
    ~Singleton() = default;

private:
    static bool& constructing() {
        static bool on = false;
        return on;
    }
    static T* make() {
        constructing() = true;
        try {
            T* one = new T();
            if constexpr (requires { one->resetForTest(); }) rt::Singletons::add(one, [one] { one->resetForTest(); });
            return one;
        } catch (...) {
            constructing() = false;
            throw;
        }
    }
};
