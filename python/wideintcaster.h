#pragma once

// Python ints to and from the library's whole numbers up to 2^128 (pybind11 has no caster
// for integers wider than 64 bits), and the strict texts the tool reads ("2^31-1").

#include <pybind11/pybind11.h>

#include <string>

#include "engine/wideint.h"
#include "input/strictnumber.h"

namespace pellucine::python {

namespace py = pybind11;

// str(value) as UTF-8.
inline std::string textOf(py::handle value) {
    return py::str(value).cast<std::string>();
}

// A whole number from 0 to 2^128: a Python int, or a text in the tool's integer forms.
// Raises OverflowError above 2^128 (or below 0 for an int), ValueError for a text the tool
// refuses, with its reason prefixed by name, and TypeError for anything else.
inline WideInt wideFrom(const py::handle& value, const std::string& name) {
    if (py::isinstance<py::bool_>(value)) {
        throw py::type_error(name + ": a whole number is needed, not a bool");
    }
    if (py::isinstance<py::int_>(value)) {
        const py::int_ number = py::reinterpret_borrow<py::int_>(value);
        if (number < py::int_(0)) {
            throw py::value_error(name + ": must not be negative");
        }
        // Decimal digits travel through the same reader as texts: one way to 2^128.
        std::string reason;
        const std::optional<WideInt> wide = readStrictInteger(textOf(number), reason);
        if (!wide) {
            throw std::overflow_error(name + ": " + reason);
        }
        return *wide;
    }
    if (py::isinstance<py::str>(value)) {
        const std::string text = value.cast<std::string>();
        std::string reason;
        const std::optional<WideInt> wide = readStrictInteger(text, reason);
        if (!wide) {
            std::string ignored;
            const std::optional<double> real = readStrictReal(text, ignored);
            if ((real && *real >= 0x1p128) || reason.ends_with("above 2^128")) {
                throw std::overflow_error(name + ": " + reason);
            }
            throw py::value_error(name + ": " + reason);
        }
        return *wide;
    }
    throw py::type_error(name + ": a whole number (int or text such as '2^31-1') is needed, not " +
                         textOf(py::type::of(value).attr("__name__")));
}

// x as a Python int of any size.
inline py::int_ wideToPython(const WideInt& x) {
    const std::string digits = toDecimal(x);
    return py::reinterpret_steal<py::int_>(PyLong_FromString(digits.c_str(), nullptr, 10));
}

}  // namespace pellucine::python

namespace pybind11::detail {

// WideInt arguments take what wideFrom takes; results are Python ints.
template <>
struct type_caster<pellucine::WideInt> {
    PYBIND11_TYPE_CASTER(pellucine::WideInt, const_name("int"));

    bool load(handle source, bool) {
        if (!PyLong_Check(source.ptr()) && !PyUnicode_Check(source.ptr())) {
            return false;
        }
        value = pellucine::python::wideFrom(source, "value");
        return true;
    }

    static handle cast(const pellucine::WideInt& x, return_value_policy, handle) {
        return pellucine::python::wideToPython(x).release();
    }
};

}  // namespace pybind11::detail
