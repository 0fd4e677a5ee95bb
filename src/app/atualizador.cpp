/*
 * Decides where to ask for an update, whether the answer offers one, and whether the signed
 * comment matches that offer. destino_atualizacao fills the address template, ler_resposta_servico
 * turns the reply into an offer or none, and conferir_comentario_assinado compares the offer with
 * what was signed. The last two share comparar_versoes, so both refuse anything not newer than the
 * running version. No network access or signature verification happens here.
 */
#include "app/atualizador.h"

#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "base/idioma.h"
#include "json/json.h"
#include "plataforma/ponte.h"

namespace nodi {

namespace {

// Resumes after the inserted text, so a replacement that contains the marker is not expanded
// again. The marker must not be empty, or find would match forever.
void trocar(std::string& s, std::string_view de, std::string_view para) {
  for (std::size_t p = 0; (p = s.find(de, p)) != std::string::npos; p += para.size())
    s.replace(p, de.size(), para);
}

// pre is a view into the parsed text, so that text must outlive this value.
struct Versao {
  unsigned long long n[3];
  std::string_view pre;
};

std::optional<Versao> ler_versao(std::string_view v) {
  if (v.starts_with('v')) v.remove_prefix(1);
  Versao r{};
  // Build metadata is cut before the hyphen search, because it may hold hyphens itself:
  // "v1.4.0-rc.1+a-b" gives 1, 4, 0 and pre "rc.1".
  if (auto mais = v.find('+'); mais != std::string_view::npos) v = v.substr(0, mais);
  if (auto traco = v.find('-'); traco != std::string_view::npos) {
    r.pre = v.substr(traco + 1);
    if (r.pre.empty()) return std::nullopt;
    v = v.substr(0, traco);
  }
  const char* p = v.data();
  const char* fim = v.data() + v.size();
  for (int i = 0; i < 3; ++i) {
    auto [q, ec] = std::from_chars(p, fim, r.n[i]);
    // Also refuses a number too large for the field, which from_chars reports through ec.
    if (ec != std::errc() || q == p) return std::nullopt;
    p = q;
    if (i < 2) {
      if (p == fim || *p != '.') return std::nullopt;
      ++p;
    }
  }
  if (p != fim) return std::nullopt;
  return r;
}

// Only the prefix follows the UI language; the reason is appended as given.
Erro resposta_invalida(std::string_view por) {
  return Erro(
      fmt::format("{}: {}",
                  msg("resposta inválida do serviço de atualização", "invalid answer from the update service",
                      "respuesta no válida del servicio de actualización"),
                  por));
}

}  // namespace

std::string preencher_endpoint(std::string_view modelo, std::string_view alvo, std::string_view arquitetura,
                               std::string_view versao) {
  std::string s(modelo);
  trocar(s, "{{target}}", alvo);
  trocar(s, "{{arch}}", arquitetura);
  trocar(s, "{{current_version}}", versao);
  return s;
}

// Parts compare as numbers, so 1.10.0 is newer than 1.9.0. Build metadata plays no part, so
// versions differing only there are equal.
std::optional<int> comparar_versoes(std::string_view a, std::string_view b) {
  auto x = ler_versao(a), y = ler_versao(b);
  if (!x || !y) return std::nullopt;
  for (int i = 0; i < 3; ++i)
    if (x->n[i] != y->n[i]) return x->n[i] < y->n[i] ? -1 : 1;
  // A pre-release comes before its release; two pre-releases by text.
  if (x->pre.empty() != y->pre.empty()) return x->pre.empty() ? 1 : -1;
  return x->pre < y->pre ? -1 : (x->pre > y->pre ? 1 : 0);
}

Resultado<std::optional<AtualizacaoOferecida>> ler_resposta_servico(long status, std::string_view corpo,
                                                                    std::string_view atual) {
  if (status == 204) return std::optional<AtualizacaoOferecida>{};
  if (status != 200) return std::unexpected(resposta_invalida(fmt::format("HTTP {}", status)));
  auto v = json::analisar_valor(corpo);
  if (!v) return std::unexpected(resposta_invalida(v.error().texto()));
  auto texto = [&](std::string_view chave) -> const std::string* {
    const json::Valor* c = v->campo(chave);
    return c ? c->texto() : nullptr;
  };
  const std::string* versao = texto("version");
  if (!versao) return std::unexpected(resposta_invalida("no version"));
  const auto ordem = comparar_versoes(*versao, atual);
  if (!ordem) return std::unexpected(resposta_invalida(fmt::format("version {}", *versao)));
  // Tested before the url and signature, so an answer that offers nothing new may omit both.
  if (*ordem <= 0) return std::optional<AtualizacaoOferecida>{};
  const std::string* url = texto("url");
  const std::string* assinatura = texto("signature");
  if (!url || url->empty()) return std::unexpected(resposta_invalida("no url"));
  if (!assinatura) return std::unexpected(resposta_invalida("no signature"));
  // Only decodes the signature file; nothing is verified at this point.
  auto arquivo_assinatura = plataforma::de_base64(*assinatura);
  if (!arquivo_assinatura) return std::unexpected(resposta_invalida("signature is not Base64"));
  AtualizacaoOferecida a;
  a.versao = versao->starts_with('v') ? versao->substr(1) : *versao;
  if (const std::string* notas = texto("notes")) a.body = *notas;
  a.url = *url;
  a.assinatura.assign(arquivo_assinatura->begin(), arquivo_assinatura->end());
  return std::optional<AtualizacaoOferecida>(std::move(a));
}

std::string_view arquitetura_atual() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

// Splits the comment at tabs and keeps the last "file:" field. With offer 1.5.0 on x86_64,
// "file:nodi-1.5.0-linux-x86_64" reduces to 1.5.0 and passes if the running version is older.
Resultado<void> conferir_comentario_assinado(std::string_view comentario, std::string_view oferta,
                                             std::string_view atual, std::string_view arquitetura) {
  auto recusa = [&](std::string_view assinado) {
    return falha(fmt::format(fmt::runtime(msg("a assinatura é de outro arquivo ({}), não da versão {}",
                                              "the signature is for another file ({}), not version {}",
                                              "la firma es de otro archivo ({}), no de la versión {}")),
                             assinado.empty() ? std::string_view("?") : assinado, oferta));
  };
  constexpr std::string_view CAMPO = "file:";
  std::string_view arquivo;
  for (std::size_t i = 0; i <= comentario.size();) {
    std::size_t fim = comentario.find('\t', i);
    if (fim == std::string_view::npos) fim = comentario.size();
    const std::string_view parte = comentario.substr(i, fim - i);
    if (parte.starts_with(CAMPO)) arquivo = parte.substr(CAMPO.size());
    i = fim + 1;
  }
  constexpr std::string_view PREFIXO = "nodi-";
  if (!arquivo.starts_with(PREFIXO)) return recusa(arquivo);
  std::string_view versao = arquivo.substr(PREFIXO.size());
  const std::string alvo = fmt::format("-linux-{}", arquitetura);
  // Only this architecture's suffix is removed. Another one stays in the version text, so the
  // equality test below refuses it.
  if (versao.ends_with(alvo)) versao.remove_suffix(alvo.size());
  if (oferta.starts_with('v')) oferta.remove_prefix(1);
  if (versao.starts_with('v')) versao.remove_prefix(1);
  const auto ordem = comparar_versoes(versao, atual);
  // Equality ties the signed file to the offer; the order test refuses a validly signed file that
  // is the same as or older than the running version.
  if (versao != oferta || !ordem || *ordem <= 0) return recusa(arquivo);
  return {};
}

Resultado<DestinoAtualizacao> destino_atualizacao(const Contexto& c) {
  DestinoAtualizacao d;
  std::string modelo = c.atualizador.endpoint;
  // The environment variable counts only when the context enables the test service, and only this
  // branch sets http_local. Unset or empty, it leaves the configured endpoint in place.
  if (c.atualizador.servico_de_teste) {
    if (const char* s = std::getenv("NODI_ATUALIZACAO_SERVICO"); s && *s) {
      std::string base = s;
      while (base.ends_with('/')) base.pop_back();
      modelo = base + "/v1/update/{{target}}/{{arch}}/{{current_version}}";
      d.http_local = true;
    }
  }
  if (modelo.empty())
    return falha(
        std::string(msg("nenhum serviço de atualização configurado", "no update service is configured",
                        "ningún servicio de actualización configurado")));
  d.url = preencher_endpoint(modelo, "linux", arquitetura_atual(), c.versao);
  return d;
}

}  // namespace nodi
