#pragma once
// 16-bit PCM WAV files written from 32-bit float samples or from silence.
// The header is rewritten and the data written out every 0.5 s of audio,
// so a file that is never finished (the process dies, the writer is
// dropped) holds and declares all but the last half second.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/erro.h"

namespace nodi {

inline constexpr std::size_t TAMANHO_BUFFER_WAV = 256 * 1024;
inline constexpr std::size_t TAMANHO_CABECALHO_WAV = 44;
// 2^32 - 37: keeps the RIFF size (data + 36) within 32 bits.
inline constexpr std::uint32_t LIMITE_DADOS_WAV = 0xFFFFFFDBu;

// The 44 header bytes for a file of `quadros` frames.
std::array<std::uint8_t, TAMANHO_CABECALHO_WAV> cabecalho_wav(std::uint64_t quadros, std::uint16_t canais,
                                                              std::uint32_t taxa);
// One float sample as 16 bits: clamped to [-1, 1], scaled by 32767, truncated; NaN is 0.
std::int16_t amostra_16(float x);

// One writer, used by one thread at a time. Dropping it unfinished writes out
// what is buffered (errors ignored) and closes the file without touching the
// header. Every failure is the system's I/O error; a failed append leaves the
// counters and the data as they were, so the data always holds exactly the
// frames counted once the buffer is out.
class EscritorWav {
public:
  EscritorWav(EscritorWav&& outro) noexcept;
  EscritorWav& operator=(EscritorWav&& outro) noexcept;
  EscritorWav(const EscritorWav&) = delete;
  EscritorWav& operator=(const EscritorWav&) = delete;
  ~EscritorWav();

  // Channels interleaved; the frame count grows by size / canais.
  Resultado<> escrever_amostras(std::span<const float> amostras);
  Resultado<> escrever_silencio(std::uint64_t quadros);
  // Rewrites the header from the current counts; the file position stays at the end.
  Resultado<> atualizar_cabecalho_wav();
  // What is pending goes out now, header and data (a pause: no append comes
  // to do it), so a kill keeps every frame counted. Nothing when none is.
  Resultado<> descarregar();

  std::uint64_t quadros() const { return quadros_; }
  std::uint64_t pendentes() const { return pendentes_; }
  std::uint16_t canais() const { return canais_; }
  std::uint32_t taxa() const { return taxa_; }

private:
  friend Resultado<EscritorWav> criar_escritor_wav(const std::filesystem::path&, std::uint16_t,
                                                   std::uint32_t);
  friend Resultado<> finalizar_escritor_wav(EscritorWav&& escritor);
  EscritorWav(int fd, std::uint16_t canais, std::uint32_t taxa);

  Resultado<> anexar(std::span<const std::uint8_t> bytes);
  Resultado<> esvaziar();
  // Where the data ends, buffered bytes included.
  std::uint64_t fim_dados() const { return posicao_ + buffer_.size(); }
  // Takes back what a failed append added, in the buffer or in the file.
  void voltar_para(std::uint64_t fim);
  Resultado<> contar(std::uint64_t n);
  void fechar();

  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
  std::vector<std::int16_t> convertidas_;
  std::uint64_t quadros_ = 0;
  std::uint64_t pendentes_ = 0;
  std::uint64_t posicao_ = 0;  // the file's end, as written so far
  std::uint32_t taxa_ = 0;
  std::uint16_t canais_ = 1;
};

// Creates or truncates the file and writes an empty header. `canais` below 1 counts as 1.
Resultado<EscritorWav> criar_escritor_wav(const std::filesystem::path& caminho, std::uint16_t canais,
                                          std::uint32_t taxa);
// Exact header, buffer written out, data synced to disk, file closed (in every case).
Resultado<> finalizar_escritor_wav(EscritorWav&& escritor);

}  // namespace nodi
