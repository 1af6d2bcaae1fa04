# Writes OUTPUT, a C++ file holding every file of PAGE as a byte array with its name, for
# pagefiles.h. Run at build time, so an edited page file is embedded again.
file(GLOB names RELATIVE "${PAGE}" "${PAGE}/*")
list(SORT names)
set(arrays "")
set(table "")
set(index 0)
foreach(name IN LISTS names)
  if(IS_DIRECTORY "${PAGE}/${name}")
    continue()
  endif()
  file(READ "${PAGE}/${name}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kFile${index}[${size} + 1] = {${bytes}0};\n")
  string(APPEND table "    {\"${name}\", std::string_view(reinterpret_cast<const char*>(kFile${index}), ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new"
     "// Generated from serve/page by serve/embed.cmake; do not edit.\n"
     "#include \"serve/pagefiles.h\"\n\nnamespace pellucine {\nnamespace {\n${arrays}"
     "const PageFile kFiles[] = {\n${table}    {\"\", {}}};\n}  // namespace\n\n"
     "std::span<const PageFile> pageFiles() { return {kFiles, std::size(kFiles) - 1}; }\n\n"
     "}  // namespace pellucine\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
