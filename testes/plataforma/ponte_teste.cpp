/*
 * Fixes the exact texts that pass between the native side and the pages, and what is let through.
 * Results are packed in envelopes and, like events, reach a page as generated script, so JSON
 * escaping, Base64 and the checks on names and payloads work together. The other tests cover which
 * page origins are accepted, how a path finds its embedded file and type, and which sources the
 * content policy names.
 */
#include "plataforma/ponte.h"

#include <gtest/gtest.h>

#include <string>

#include "plataforma/ativos.h"

namespace nodi::plataforma {
namespace {

// The first letter tells the page how to read the rest: J for JSON, B for bytes in Base64, E for
// an error as a JSON string. Bytes 0, 1, 255 split into the six-bit values 0, 0, 7, 63, hence
// "AAH/".
TEST(Envelope, CadaFormaTemSuaLetra) {
  EXPECT_EQ(envelope_json(R"({"a":1})"), R"(J{"a":1})");
  EXPECT_EQ(envelope_json("null"), "Jnull");
  const Bytes b{0, 1, 255};
  EXPECT_EQ(envelope_bytes(b), "BAAH/");
  EXPECT_EQ(envelope_erro("Command nope not found"), R"(E"Command nope not found")");
}

TEST(TextoJson, EscapaOQueOJsonExige) {
  struct Caso {
    std::string entrada, saida;
  } casos[] = {
      {"simples", R"("simples")"},
      {"aspas \" e \\ barra", R"("aspas \" e \\ barra")"},
      {"linha\nnova\tTab\r", R"("linha\nnova\tTab\r")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x1f", R"("\u001f")"},
      {"ação é UTF-8", R"("ação é UTF-8")"},
  };
  for (const auto& c : casos) EXPECT_EQ(texto_json(c.entrada), c.saida) << c.entrada;
}

// The sizes leave remainders of 0, 1 and 2 when divided by 3, which decide the padding. Each
// started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
TEST(Base64, IdaEVoltaEmTodosOsRestos) {
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 255u, 102400u}) {
    Bytes b(n);
    // 7 is odd, so i * 7 runs through all 256 byte values before it repeats.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7) & 255);
    std::string t = base64(b);
    EXPECT_EQ(t.size(), (n + 2) / 3 * 4);
    auto volta = de_base64(t);
    ASSERT_TRUE(volta) << n;
    EXPECT_EQ(*volta, b) << n;
  }
}

TEST(Base64, ConheceOsValoresPadrao) {
  auto bytes = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  EXPECT_EQ(base64(bytes("f")), "Zg==");
  EXPECT_EQ(base64(bytes("fo")), "Zm8=");
  EXPECT_EQ(base64(bytes("foo")), "Zm9v");
  EXPECT_EQ(base64(bytes("foobar")), "Zm9vYmFy");
  EXPECT_EQ(de_base64("Zm9vYg"), bytes("foob"));  // padding is optional
}

// A lone last character, as in "Z" and "Zm9vY", carries six bits and cannot make a byte; "!" and
// the space are outside the alphabet.
TEST(Base64, RecusaOQueNaoEBase64) {
  for (std::string_view t : {"Zm9v!", "Z", "Zm 9v", "Zm9vY"}) EXPECT_FALSE(de_base64(t)) << t;
}

// The name is placed between quotes in generated script, so quotes, brackets, spaces and letters
// outside ASCII are refused, as is an empty name.
TEST(NomeEvento, SoCaracteresSeguros) {
  for (std::string_view ok : {"gravacao-fase", "sobre-mostrar", "a", "plugin:x/y_z"}) {
    EXPECT_TRUE(nome_evento_valido(ok)) << ok;
  }
  for (std::string_view ruim : {"", "a b", "a\"b", "a'b", "a);alert(1", "ação"}) {
    EXPECT_FALSE(nome_evento_valido(ruim)) << ruim;
  }
}

// Spaces around the value are allowed, but a second value or trailing text is not. JSON is
// stricter than script: 'a', {a:1} and NaN would run as script and are still refused.
TEST(CargaEvento, SoUmValorJson) {
  for (std::string_view ok : {"1", "null", R"("a\"b")", R"( {"a":[1,{"b":null}]} )", "[]", "-0.5e3", "\"</script>\""}) {
    EXPECT_TRUE(um_valor_json(ok)) << ok;
  }
  // Each of these, pasted into evento(name, ...), would run or break script.
  for (std::string_view ruim : {"1);alert(2", "", " ", "1 2", "1,2", "{}//", "alert(1)", "[1]);x=(1", "'a'",
                                "{a:1}", "NaN", "\"a", "1;"}) {
    EXPECT_FALSE(um_valor_json(ruim)) << ruim;
  }
}

// An event's payload goes in as it stands, with null for an empty one, while a channel's envelope
// goes in as a quoted JSON string, so its inner quotes are escaped.
TEST(Scripts, EventoECanalChamamOInterno) {
  EXPECT_EQ(script_evento("idioma", R"("en")"), R"(window.__NODI__.evento("idioma","en");)");
  EXPECT_EQ(script_evento("desenho-limpar", ""), R"(window.__NODI__.evento("desenho-limpar",null);)");
  EXPECT_EQ(script_canal(7, R"(J{"i":0})"), R"(window.__NODI__.canal(7,"J{\"i\":0}");)");
}

TEST(Origem, SoPaginasDoApp) {
  EXPECT_TRUE(origem_permitida("nodi://app/index.html?janela=main"));
  for (std::string_view u : {"nodi://outro/index.html", "nodi://app", "http://127.0.0.1/nodi://app/",
                             "data:text/html,x", "file:///index.html", "nodi://application/"}) {
    EXPECT_FALSE(origem_permitida(u)) << u;
  }
}

TEST(TipoMime, PelaExtensao) {
  struct Caso {
    std::string_view caminho, tipo;
  } casos[] = {
      {"/index.html", "text/html"},
      {"/assets/index-C4x.js", "text/javascript"},
      {"/assets/a.css", "text/css"},
      {"/fonts/geist.woff2", "font/woff2"},
      {"/img/logo.svg", "image/svg+xml"},
      {"/img/a.png", "image/png"},
      {"/sem-extensao", "application/octet-stream"},
  };
  for (const auto& c : casos) EXPECT_EQ(tipo_mime(c.caminho), c.tipo) << c.caminho;
}

// The result points into the table itself, or is null. An empty path and "/" mean /index.html;
// other paths must match exactly, with case significant and ".." not resolved.
TEST(Ativos, AchaPeloCaminhoERaizEIndex) {
  static const std::uint8_t a[] = {1}, b[] = {2};
  const Ativo tabela[] = {{"/index.html", a}, {"/assets/x.js", b}};
  EXPECT_EQ(achar_ativo(tabela, "/"), &tabela[0]);
  EXPECT_EQ(achar_ativo(tabela, ""), &tabela[0]);
  EXPECT_EQ(achar_ativo(tabela, "/assets/x.js"), &tabela[1]);
  EXPECT_EQ(achar_ativo(tabela, "/assets/X.js"), nullptr);
  EXPECT_EQ(achar_ativo(tabela, "/../index.html"), nullptr);
}

TEST(Politica, ProibeScriptEmLinha) {
  std::string_view p = POLITICA_CONTEUDO;
  // Cuts one directive out, from its name up to the next ";" or the end of the policy.
  auto diretiva = [&](std::string_view nome) {
    auto i = p.find(nome);
    EXPECT_NE(i, std::string_view::npos) << nome;
    return std::string(p.substr(i, p.find(';', i) - i));
  };
  EXPECT_EQ(diretiva("script-src").find("unsafe-inline"), std::string::npos);
  EXPECT_EQ(diretiva("script-src").find("unsafe-eval"), std::string::npos);
  for (std::string_view fonte : {"data:", "blob:", "nodi:"}) {
    EXPECT_NE(diretiva("img-src").find(fonte), std::string::npos) << fonte;
  }
}

}  // namespace
}  // namespace nodi::plataforma

namespace nodi::plataforma {
namespace {

// Only the media server's port is a loopback source of the pages; before it
// listens, none is.
TEST(Politica, SoAPortaDoServidorDeMidia) {
  EXPECT_EQ(politica_conteudo().find("127.0.0.1"), std::string::npos);
  EXPECT_EQ(std::string_view(POLITICA_CONTEUDO).find("127.0.0.1"), std::string::npos);
  // The port is shared state: the policy is copied while it is set, and the port goes back to 0
  // before the checks, so an early return cannot leave it set for later tests.
  permitir_porta_local(47123);
  const std::string p = politica_conteudo();
  permitir_porta_local(0);
  // A wildcard port would open the pages to every local server.
  EXPECT_EQ(p.find(":*"), std::string::npos) << p;
  for (std::string_view d : {"img-src", "media-src", "connect-src"}) {
    const auto i = p.find(d);
    ASSERT_NE(i, std::string::npos) << d;
    const std::string diretiva = p.substr(i, p.find(';', i) - i);
    EXPECT_NE(diretiva.find("http://127.0.0.1:47123"), std::string::npos) << diretiva;
  }
  // Both searches give the same position only if script-src lists just 'self' and nodi:, so the
  // local port is no source of scripts.
  EXPECT_EQ(p.find("script-src 'self' nodi:;"), p.find("script-src"));
}

}  // namespace
}  // namespace nodi::plataforma
