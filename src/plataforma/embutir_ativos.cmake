# cmake -DPASTA=<dist> -DSAIDA=<file.cpp> -DFUNCAO=<name> -P embutir_ativos.cmake
# Writes a C++ source that embeds every file under PASTA with .incbin and
# defines `std::span<const Ativo> FUNCAO()` listing them by path. Each file's
# MD5 goes into the source so that a changed file rebuilds it.
file(GLOB_RECURSE _arquivos LIST_DIRECTORIES false RELATIVE ${PASTA} ${PASTA}/*)
list(SORT _arquivos)
set(_asm "")
set(_tabela "")
set(_i 0)
foreach(_rel IN LISTS _arquivos)
  set(_abs ${PASTA}/${_rel})
  file(SIZE ${_abs} _tamanho)
  file(MD5 ${_abs} _md5)
  set(_sim "nodi_ativo_${FUNCAO}_${_i}")
  string(APPEND _asm "    \".global ${_sim}\\n.hidden ${_sim}\\n.balign 16\\n${_sim}:\\n.incbin \\\"${_abs}\\\"\\n.byte 0\\n\"  // ${_md5}\n")
  string(APPEND _decl "extern \"C\" const std::uint8_t ${_sim}[];\n")
  string(APPEND _tabela "    {\"/${_rel}\", {${_sim}, ${_tamanho}u}},\n")
  math(EXPR _i "${_i} + 1")
endforeach()
if(_i EQUAL 0)
  message(FATAL_ERROR "no files to embed in ${PASTA}")
endif()
set(_texto "// Generated at build time from ${PASTA}; do not edit.
#include <cstdint>
#include <span>

#include \"plataforma/ativos.h\"

asm(\".section .rodata\\n\"
${_asm}    \".previous\\n\");

${_decl}
namespace nodi::plataforma {

std::span<const Ativo> ${FUNCAO}() {
  static const Ativo tabela[] = {
${_tabela}  };
  return tabela;
}

}  // namespace nodi::plataforma
")
if(EXISTS ${SAIDA})
  file(READ ${SAIDA} _antigo)
endif()
if(NOT "${_antigo}" STREQUAL "${_texto}")
  file(WRITE ${SAIDA} "${_texto}")
endif()
