// ExceptionHeader.h - the header that libstdc++ puts in front of every thrown object.
//
// libstdc++'s __cxa_refcounted_exception: a reference count, then the
// Itanium C++ ABI's __cxa_exception, whose last member is the unwinder's
// _Unwind_Exception. The runtime finds the header at a fixed distance in front
// of the thrown object, so whoever allocates exceptions for it must leave
// exactly this much room. The 32-bit suite compares its size with the one the
// runtime itself uses.
#pragma once

#include <unwind.h>

#include <typeinfo>

struct RefcountedExceptionHeader {
    int referenceCount;
    struct {
        std::type_info* exceptionType;
        void (*exceptionDestructor)(void*);
        void (*unexpectedHandler)();
        void (*terminateHandler)();
        void* nextException;
        int handlerCount;
        int handlerSwitchValue;
        const unsigned char* actionRecord;
        const unsigned char* languageSpecificData;
        _Unwind_Ptr catchTemp;
        void* adjustedPtr;
        _Unwind_Exception unwindHeader;
    } exception;
};
