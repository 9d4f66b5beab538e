// The error classes. Every error the program raises is an Exception; it
// remembers where in the code it was raised, for the start-up error box.
#pragma once

#include <exception>
#include <source_location>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message,
                       std::source_location where = std::source_location::current());

    const std::string& Message() const { return message_; }
    const std::source_location& Where() const { return where_; }
    virtual const char* ClassName() const { return "Exception"; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
    std::source_location where_;
};

// Name and Base are a class's names, which parentheses would break.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define DECLARE_EXCEPTION(Name, Base)                                                   \
    class Name : public Base {                                                          \
    public:                                                                             \
        using Base::Base;                                                               \
        const char* ClassName() const override { return #Name; }                        \
    }
// NOLINTEND(bugprone-macro-parentheses)

DECLARE_EXCEPTION(EStreamError, Exception);
DECLARE_EXCEPTION(EFilerError, EStreamError);
DECLARE_EXCEPTION(EReadError, EFilerError);
DECLARE_EXCEPTION(EResNotFound, Exception);
DECLARE_EXCEPTION(EInvalidGraphic, Exception);

// A libjpeg failure: the message carries the library's message code.
class EJPEG : public EInvalidGraphic {
public:
    explicit EJPEG(int code, std::source_location where = std::source_location::current());
    int Code() const { return code_; }
    const char* ClassName() const override { return "EJPEG"; }

private:
    int code_;
};

// An error that ends what it interrupts and is shown to nobody.
DECLARE_EXCEPTION(EAbort, Exception);

#undef DECLARE_EXCEPTION

// The message as an error box shows it: a full stop is added when the last
// character sorts after '.', so "... #53" gets one and "...!" or "...)" do not.
std::string WithFullStop(const std::string& message);
