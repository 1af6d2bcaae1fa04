# Fails when any C++ file of the project differs from its clang-format form.
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/engine/*.[ch]*" "${SOURCE_DIR}/canvas/*.[ch]*" "${SOURCE_DIR}/run/*.[ch]*"
     "${SOURCE_DIR}/app/*.[ch]*" "${SOURCE_DIR}/cli/*.[ch]*" "${SOURCE_DIR}/bench/*.[ch]*")
list(FILTER files INCLUDE REGEX "\\.(h|cpp)$")
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror ${files}
                WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "clang-format: files above need formatting")
endif()
list(LENGTH files count)
message(STATUS "clang-format: ${count} files clean")
