#include "serial/SerialBackend.h"

int FailSerial(CSerialErrorInfo& error, const CSerialFault& fault, const std::string& device) {
    error.eCause = fault.eCause;
    error.strText = fault.strText;
    error.strDevice = device;
    return -1;
}

int FailNotFound(CSerialErrorInfo& error, const std::string& why, const char* fallback,
                 const std::string& name) {
    return FailSerial(error, CSerialFault{ESerialError::NotFound, why.empty() ? fallback : why},
                      name);
}

int CheckCall(bool open, const void* buffer, int length, CSerialErrorInfo& error,
              const std::string& device) {
    if (!open) {
        return FailSerial(error, CallFault(ECallFault::NotOpen), device);
    }
    if (length < 0 || (buffer == nullptr && length > 0)) {
        return FailSerial(error, CallFault(ECallFault::BadArgument), device);
    }
    return 0;
}
