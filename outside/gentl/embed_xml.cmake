# Writes the simulated cameras' description files into a C++ source as raw string literals.
# Called with -DOUT=<file.cpp> -DDIR=<xml folder>.
set(content "// Generated from ${DIR}; do not edit.\nnamespace wek::simproducer {\n")
foreach(name camera_base timestamp_features swir_features)
  file(READ ${DIR}/${name}.xml xml)
  string(APPEND content "extern const char kXml_${name}[] = R\"WEKXML(${xml})WEKXML\";\n")
endforeach()
string(APPEND content "}  // namespace wek::simproducer\n")
file(WRITE ${OUT}.tmp "${content}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
