// SPDX-License-Identifier: MIT
// Fixed-width integers for the freestanding builds (DOS, the boot image,
// UEFI), from the compiler's own type names: no C library stands behind this build.
#ifndef SEEKRIG_FREESTANDING_STDINT_H
#define SEEKRIG_FREESTANDING_STDINT_H

typedef __INT8_TYPE__ int8_t;
typedef __INT16_TYPE__ int16_t;
typedef __INT32_TYPE__ int32_t;
typedef __INT64_TYPE__ int64_t;
typedef __UINT8_TYPE__ uint8_t;
typedef __UINT16_TYPE__ uint16_t;
typedef __UINT32_TYPE__ uint32_t;
typedef __UINT64_TYPE__ uint64_t;
typedef __INTPTR_TYPE__ intptr_t;
typedef __UINTPTR_TYPE__ uintptr_t;

#endif
