#include "serial/SerialError.h"

const char* SerialErrorName(ESerialError cause) {
    switch (cause) {
        case ESerialError::None:
            return "no error";
        case ESerialError::NotFound:
            return "not found";
        case ESerialError::Permission:
            return "permission denied";
        case ESerialError::Busy:
            return "in use by another program";
        case ESerialError::Gone:
            return "device gone";
        case ESerialError::NoDevice:
            return "no device behind it";
        case ESerialError::NotSerial:
            return "not a serial port";
        case ESerialError::Other:
            break;
    }
    return "error";
}
