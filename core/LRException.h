// The library's one exception class, raised with fixed English texts for programming
// and state errors. Image I/O never raises it; readers report through Aborting.
#pragma once

#include <stdexcept>
#include <string>

namespace lr {

class ELRException : public std::runtime_error {
public:
    enum class Kind { General, JPEG, PNG };
    explicit ELRException(const std::string& text, Kind kind = Kind::General)
        : std::runtime_error(text), kind_(kind) {}
    Kind ExceptionKind() const { return kind_; }
private:
    Kind kind_;
};

}  // namespace lr
