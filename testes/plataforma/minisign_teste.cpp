// minisign verification against files that minisign itself made: both
// signature forms accepted, and every kind of tampering refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "apoio.h"
#include "base/idioma.h"
#include "plataforma/minisign.h"
#include "plataforma/ponte.h"

namespace {

using nodi::teste::ler_texto;

// Reads one file of the minisign folder under NODI_FIXTURES, a path the build must define as a
// string. The cases edit the returned copy, never the file on disk.
std::string fixture(const char* nome) {
  return ler_texto(std::string(NODI_FIXTURES) + "/minisign/" + nome);
}

// Puts a whole key file into Base64, comment line included, because that is the form in which
// verificar_minisign takes the key here. The key line alone is refused, as the case
// chave_so_a_linha shows.
std::string b64(const std::string& s) {
  return nodi::plataforma::base64({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

// Line i (0-based) of a text with "\n" endings, replaced.
std::string trocar_linha(const std::string& texto, int i, const std::string& nova) {
  // Splits the text, replaces one entry and joins it again. Each line gets its "\n" back, so a
  // last line that had none gains one. When no "\n" is left, n - p is a huge count that substr
  // cuts to the end of the text.
  std::vector<std::string> ls;
  std::size_t p = 0;
  while (p < texto.size()) {
    auto n = texto.find('\n', p);
    ls.push_back(texto.substr(p, n - p));
    p = n == std::string::npos ? texto.size() : n + 1;
  }
  // The index is not checked: i must be below the number of lines, which is four in a signature
  // file.
  ls[i] = nova;
  std::string r;
  for (auto& l : ls) r += l + "\n";
  return r;
}

// Returns line i (0-based) without its "\n". The text must hold at least i line ends: npos + 1
// wraps to 0, and the search would begin again at the first line.
std::string linha(const std::string& texto, int i) {
  std::size_t p = 0;
  for (int k = 0; k < i; ++k) p = texto.find('\n', p) + 1;
  return texto.substr(p, texto.find('\n', p) - p);
}

// One byte of a Base64 line's decoded bytes flipped.
std::string virar_byte(const std::string& linha_b64, std::size_t i) {
  // The decoded result is used unchecked, so the line must be valid Base64 and i must lie within
  // its decoded bytes.
  auto b = *nodi::plataforma::de_base64(linha_b64);
  b[i] ^= 0x01;
  return nodi::plataforma::base64(b);
}

// One way to alter a good set of inputs. mudar edits the package, the signature text and the key
// in place; espera is compared whole when aceita is true and is only searched for in the error
// text otherwise.
struct Caso {
  const char* nome;
  std::function<void(std::string& dados, std::string& assinatura, std::string& chave)> mudar;
  const char* espera;  // the trusted comment, or a piece of the error
  bool aceita;
};

// The expected error pieces are in English, so each case runs with the shared UI language at 1 and
// puts it back to 0 afterwards, for the other tests of the same process.
class Minisign : public testing::TestWithParam<Caso> {
protected:
  void SetUp() override { nodi::IDIOMA_UI.store(1); }
  void TearDown() override { nodi::IDIOMA_UI.store(0); }
};

// Starts from inputs that verify, lets the case alter them, then checks the result. The emptiness
// check comes before mudar because pacote_vazio clears the data on purpose, and a fixture that
// failed to load must not pass for that case.
TEST_P(Minisign, VerificaOuRecusa) {
  const Caso& c = GetParam();
  std::string dados = fixture("pacote.bin");
  std::string assinatura = fixture("pacote.bin.minisig");
  std::string chave = b64(fixture("chave.pub"));
  ASSERT_FALSE(dados.empty());
  c.mudar(dados, assinatura, chave);
  // The view of the bytes is taken after mudar, since growing the string, as pacote_maior does,
  // may move its storage.
  auto r = nodi::plataforma::verificar_minisign(
      {reinterpret_cast<const std::uint8_t*>(dados.data()), dados.size()}, assinatura, chave);
  if (c.aceita) {
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(*r, c.espera);
  } else {
    ASSERT_FALSE(r) << "accepted: " << *r;
    EXPECT_NE(r.error().texto().find(c.espera), std::string::npos) << r.error().texto();
  }
}

const auto nada = [](std::string&, std::string&, std::string&) {};

INSTANTIATE_TEST_SUITE_P(
    Casos, Minisign,
    testing::Values(
        Caso{"prehashed", nada, "nodi 1.0.2 linux x86_64", true},
        Caso{"legado", [](auto&, auto& a, auto&) { a = fixture("pacote.bin.legado.minisig"); }, "legado",
             true},
        Caso{"fim_de_linha_crlf",
             [](auto&, auto& a, auto&) {
               std::string r;
               for (char ch : a) r += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
               a = r;
             },
             "nodi 1.0.2 linux x86_64", true},
        Caso{"byte_do_pacote_mudado", [](auto& d, auto&, auto&) { d[3] ^= 0x20; }, "does not match", false},
        Caso{"pacote_maior", [](auto& d, auto&, auto&) { d += "x"; }, "does not match", false},
        Caso{"pacote_vazio", [](auto& d, auto&, auto&) { d.clear(); }, "does not match", false},
        Caso{"legado_com_pacote_mudado",
             [](auto& d, auto& a, auto&) {
               // The legacy form signs the package itself and not its hash, so tampering is tried
               // on that form too.
               a = fixture("pacote.bin.legado.minisig");
               d[0] ^= 1;
             },
             "does not match", false},
        Caso{
            "comentario_confiavel_editado",
            [](auto&, auto& a, auto&) { a = trocar_linha(a, 2, "trusted comment: nodi 9.9.9 linux x86_64"); },
            "trusted comment was changed", false},
        Caso{"assinatura_global_mudada",
             [](auto&, auto& a, auto&) { a = trocar_linha(a, 3, virar_byte(linha(a, 3), 5)); },
             "trusted comment was changed", false},
        Caso{"assinatura_mudada",
             [](auto&, auto& a, auto&) { a = trocar_linha(a, 1, virar_byte(linha(a, 1), 40)); },
             "does not match", false},
        // The prehashed signature relabelled as legacy, and the reverse.
        Caso{"algoritmo_trocado",
             [](auto&, auto& a, auto&) {
               // "ED" marks the prehashed form and "Ed" the legacy one, so changing the second
               // byte alone relabels the signature.
               auto sig = *nodi::plataforma::de_base64(linha(a, 1));
               sig[1] = 'd';
               a = trocar_linha(a, 1, nodi::plataforma::base64(sig));
             },
             "does not match", false},
        Caso{"outra_chave_assinou", [](auto&, auto& a, auto&) { a = fixture("pacote.bin.outra.minisig"); },
             "another key", false},
        Caso{"outra_chave_configurada", [](auto&, auto&, auto& k) { k = b64(fixture("outra.pub")); },
             "another key", false},
        // The other key's signature wearing this key's id.
        Caso{"id_forjado",
             [](auto&, auto& a, auto&) {
               a = fixture("pacote.bin.outra.minisig");
               auto sig = *nodi::plataforma::de_base64(linha(a, 1));
               auto nossa = *nodi::plataforma::de_base64(linha(fixture("pacote.bin.minisig"), 1));
               // Bytes 2 to 9 are the key id. With our id copied in, the "another key" answer no
               // longer applies, and the signature check itself has to refuse the file.
               std::copy(nossa.begin() + 2, nossa.begin() + 10, sig.begin() + 2);
               a = trocar_linha(a, 1, nodi::plataforma::base64(sig));
             },
             "does not match", false},
        Caso{"algoritmo_desconhecido",
             [](auto&, auto& a, auto&) {
               auto sig = *nodi::plataforma::de_base64(linha(a, 1));
               sig[0] = 'X';
               a = trocar_linha(a, 1, nodi::plataforma::base64(sig));
             },
             "malformed", false},
        Caso{"tres_linhas", [](auto&, auto& a, auto&) { a = a.substr(0, a.rfind('\n', a.size() - 2) + 1); },
             "malformed", false},
        Caso{"sem_comentario_confiavel",
             [](auto&, auto& a, auto&) { a = trocar_linha(a, 2, "nodi 1.0.2 linux x86_64"); }, "malformed",
             false},
        Caso{"base64_invalido", [](auto&, auto& a, auto&) { a = trocar_linha(a, 1, "RUQ*não base64*"); },
             "malformed", false},
        Caso{"assinatura_curta",
             [](auto&, auto& a, auto&) { a = trocar_linha(a, 1, linha(a, 1).substr(0, 40)); }, "malformed",
             false},
        Caso{"chave_so_a_linha", [](auto&, auto&, auto& k) { k = linha(fixture("chave.pub"), 1); }, "invalid",
             false},
        Caso{"chave_vazia", [](auto&, auto&, auto& k) { k.clear(); }, "invalid", false}),
    [](const testing::TestParamInfo<Caso>& i) { return std::string(i.param.nome); });

}  // namespace
