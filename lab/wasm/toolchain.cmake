# Clang for WebAssembly with the WASI C library (Debian's wasi-libc and
# libc++ for wasm32): the lab's module, built as a project of its own.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER ${VURIZ_WASM_CC})
set(CMAKE_CXX_COMPILER ${VURIZ_WASM_CXX})
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
