#pragma once

#include <exception>

// Owns one libxml2 object (an XPath context or result, a buffer, a document, a node) and releases
// it with the matching libxml2 function when it goes out of scope.
template <class T>
class xmlTypeAutoPtr {
public:
    using xmlFreeFunction = void (*)(T);

    // Takes ownership of pointer. A null pointer throws std::exception and nothing is held.
    xmlTypeAutoPtr(T pointer, xmlFreeFunction pfnFree) : m_pointer(pointer), m_pfnFree(pfnFree) {
        if (m_pointer == nullptr) {
            throw std::exception();
        }
    }
    ~xmlTypeAutoPtr() {
        if (m_pointer != nullptr) {
            m_pfnFree(m_pointer);
        }
    }
    xmlTypeAutoPtr(const xmlTypeAutoPtr&) = delete;
    xmlTypeAutoPtr& operator=(const xmlTypeAutoPtr&) = delete;

    operator T() const { return m_pointer; }
    T operator->() const { return m_pointer; }
    T get() const { return m_pointer; }

    // Gives up ownership (for example after the object was linked into a document) and returns it.
    T release() {
        T pointer = m_pointer;
        m_pointer = nullptr;
        return pointer;
    }

private:
    T m_pointer;
    xmlFreeFunction m_pfnFree;
};
