// Which addresses count as this machine for plain http: by the parsed host,
// never by how the text starts.
#include <gtest/gtest.h>

#include "plataforma/http.h"

namespace nodi::plataforma {
namespace {

TEST(Http, LoopbackPeloHostAnalisado) {
  struct {
    const char* url;
    bool loopback;
  } casos[] = {
      {"http://127.0.0.1:@192.0.2.2/x", false},
      {"http://localhost:@192.0.2.2/x", false},
      {"http://127.0.0.1.192.0.2.2/x", false},
      {"http://127.0.0.1@192.0.2.2/x", false},
      {"http://[::1]:@192.0.2.2/x", false},
      {"https://127.0.0.1:1/", false},
      {"ftp://127.0.0.1:1/", false},
      {"nada", false},
      {"http://127.0.0.1:1/", true},
      {"http://[::1]:1/", true},
      {"http://localhost:1/a", true},
      {"http://127.0.0.1/", true},
  };
  for (const auto& c : casos) EXPECT_EQ(url_de_loopback(c.url), c.loopback) << c.url;
}

TEST(Http, HttpParaOutroHostRecusadoSemConexao) {
  PedidoHttp p;
  p.url = "http://127.0.0.1:@192.0.2.2/x";
  p.permitir_http_local = true;
  auto r = http_obter(p, 1024);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().texto().find("only https is allowed"), std::string::npos) << r.error().texto();
}

}  // namespace
}  // namespace nodi::plataforma
