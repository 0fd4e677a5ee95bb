/*
 * Turns one RGBA frame into a palette and one index per pixel, by one of two paths. The exact path
 * collects distinct colours and gives up when there are too many; then a small network is trained
 * on a sample of the pixels and its neurons become the palette. Training must finish before the
 * palette is read, and the nearest-colour search is built from that palette before its entries are
 * reordered. The second path fills the index buffer that the exact one has already sized.
 */
#include "exportacao/quantizador.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace nodi {

namespace {

// Packs R, G, B into the low 24 bits and leaves the top byte zero, so no colour can equal the
// all-ones empty marker of the tables below.
std::uint32_t cor_de(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

// The exact palette when the pixels hold at most 256 colours: an open
// hash table of 1024 slots that gives up at the 257th colour.
bool paleta_exata(const std::uint8_t* rgba, std::size_t n, QuadroPaleta& q) {
  constexpr std::uint32_t VAZIO = 0xFFFFFFFF, SLOTS = 1024;
  std::array<std::uint32_t, SLOTS> chaves;
  std::array<std::uint8_t, SLOTS> valores{};
  chaves.fill(VAZIO);
  q.indices.resize(n);
  std::uint32_t ultima = VAZIO;
  std::uint8_t indice_ultima = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t c = cor_de(rgba + i * 4);
    // Runs of one colour skip the table. The first pixel always looks up, since the marker matches
    // no colour.
    if (c != ultima) {
      // The top 10 bits of the product give a slot from 0 to 1023. With at most 256 slots taken,
      // probing always meets a free one and ends.
      std::uint32_t h = (c * 2654435761u) >> 22;
      while (chaves[h] != VAZIO && chaves[h] != c) h = (h + 1) & (SLOTS - 1);
      if (chaves[h] == VAZIO) {
        // Giving up leaves a full palette and partly written indices; the caller overwrites both.
        if (q.paleta.size() == 256) return false;
        chaves[h] = c;
        valores[h] = std::uint8_t(q.paleta.size());
        q.paleta.push_back({std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
      }
      ultima = c;
      indice_ultima = valores[h];
    }
    q.indices[i] = indice_ultima;
  }
  return true;
}

// The self-organising network, in fixed point as it was published: colour
// values carry 4 extra bits, frequencies and biases 16.
class Rede {
public:
  static constexpr int NEURONIOS = 256;

  Rede() {
    for (int i = 0; i < NEURONIOS; ++i) {
      // Neurons start along the grey diagonal: neuron 100 gets 1600 in each channel, which is
      // level 100 with the 4 extra bits.
      const int v = (i << (DESLOC_REDE + 8)) / NEURONIOS;
      canal_[0][i] = canal_[1][i] = canal_[2][i] = v;
      freq_[i] = BIAS_INT / NEURONIOS;
      bias_[i] = 0;
    }
  }

  // Each sample pulls one neuron and its neighbours towards the pixel's colour, while the strength
  // and the reach shrink in about 100 steps.
  void aprender(const std::uint8_t* rgba, std::size_t n, int amostragem) {
    if (n < MIN_PIXELS) amostragem = 1;
    const int decaimento_alfa = 30 + (amostragem - 1) / 3;
    const std::size_t amostras = n / std::size_t(amostragem);
    std::size_t delta = amostras / CICLOS;
    // Few samples would give 0 here, and the remainder by delta below would divide by zero: 503
    // pixels at one in 30 are only 16 samples.
    if (delta == 0) delta = 1;
    int alfa = ALFA_INICIAL;
    int raio = RAIO_INICIAL;
    int rad = raio >> DESLOC_RAIO;
    if (rad <= 1) rad = 0;
    potencias(rad, alfa);
    // A prime step that does not divide n visits every pixel before repeating one, so the samples
    // spread over the whole frame.
    std::size_t passo = PRIMO4;
    for (std::size_t p : {PRIMO1, PRIMO2, PRIMO3})
      if (n % p != 0) {
        passo = p;
        break;
      }
    std::size_t pos = 0;
    for (std::size_t i = 0; i < amostras;) {
      const std::uint8_t* px = rgba + pos * 4;
      const int r = px[0] << DESLOC_REDE, g = px[1] << DESLOC_REDE, b = px[2] << DESLOC_REDE;
      const int j = disputar(r, g, b);
      alterar(alfa, j, r, g, b);
      if (rad) alterar_vizinhos(rad, j, r, g, b);
      pos += passo;
      // The step can exceed n, so whole multiples come off: with n = 300, position 499 wraps to
      // 199.
      if (pos >= n) pos -= n * (pos / n);
      ++i;
      if (i % delta == 0) {
        // At one pixel in 10 the divisor is 33, so alfa goes from 1024 to 993, and raio from 2048
        // to 1980, a reach of 30. The powers depend on both and are worked out again.
        alfa -= alfa / decaimento_alfa;
        raio -= raio / DECAIMENTO_RAIO;
        rad = raio >> DESLOC_RAIO;
        if (rad <= 1) rad = 0;
        potencias(rad, alfa);
      }
    }
  }

  std::vector<CorRgb> paleta() const {
    std::vector<CorRgb> p(NEURONIOS);
    for (int i = 0; i < NEURONIOS; ++i)
      for (int c = 0; c < 3; ++c) {
        // Adding half a level rounds to nearest: 1607 becomes 100 and 1608 becomes 101.
        const int v = (canal_[c][i] + (1 << (DESLOC_REDE - 1))) >> DESLOC_REDE;
        p[i][std::size_t(c)] = std::uint8_t(std::clamp(v, 0, 255));
      }
    return p;
  }

private:
  static constexpr int DESLOC_REDE = 4, CICLOS = 100;
  static constexpr int DESLOC_BIAS_INT = 16, BIAS_INT = 1 << DESLOC_BIAS_INT;
  static constexpr int DESLOC_GAMA = 10, DESLOC_BETA = 10;
  static constexpr int BETA = BIAS_INT >> DESLOC_BETA, BETA_GAMA = BIAS_INT << (DESLOC_GAMA - DESLOC_BETA);
  static constexpr int DESLOC_RAIO = 6, RAIO_INICIAL = (NEURONIOS >> 3) << DESLOC_RAIO, DECAIMENTO_RAIO = 30;
  static constexpr int DESLOC_ALFA = 10, ALFA_INICIAL = 1 << DESLOC_ALFA;
  static constexpr int DESLOC_RAD = 8, BIAS_RAD = 1 << DESLOC_RAD;
  static constexpr int BIAS_ALFA_RAD = 1 << (DESLOC_ALFA + DESLOC_RAD);
  static constexpr std::size_t PRIMO1 = 499, PRIMO2 = 491, PRIMO3 = 487, PRIMO4 = 503;
  static constexpr std::size_t MIN_PIXELS = PRIMO4;

  // The pull fades with the square of the distance: at rad 32 and alfa 1024, distance 16 gets
  // 196608 of 262144, three quarters. A rad of 0 skips the loop and its division.
  void potencias(int rad, int alfa) {
    for (int i = 0; i < rad; ++i) potencia_[i] = alfa * (((rad * rad - i * i) * BIAS_RAD) / (rad * rad));
  }

  // The winner with the bias that spreads the learning over the neurons;
  // the plain nearest one gains frequency. Four neurons at a time; each
  // lane keeps its first smallest, and equal values across lanes go to the
  // lower index, as one pass in order would choose.
  int disputar(int r, int g, int b) {
    using V = int __attribute__((vector_size(16)));
    const auto carregar = [](const int* p) {
      V v;
      std::memcpy(&v, p, sizeof v);
      return v;
    };
    // Absolute value without a branch: the shift gives -1 for negatives, so -5 becomes 4, then 5.
    const auto modulo = [](V v) { return (v ^ (v >> 31)) - (v >> 31); };
    const V vr = {r, r, r, r}, vg = {g, g, g, g}, vb = {b, b, b, b};
    constexpr int MAX = std::numeric_limits<int>::max();
    V melhor = {MAX, MAX, MAX, MAX}, melhor_bias = melhor, pos = {0, 0, 0, 0}, pos_bias = pos;
    V indice = {0, 1, 2, 3};
    const V quatro = {4, 4, 4, 4};
    for (int i = 0; i < NEURONIOS; i += 4) {
      const V d = modulo(carregar(&canal_[0][i]) - vr) + modulo(carregar(&canal_[1][i]) - vg) +
                  modulo(carregar(&canal_[2][i]) - vb);
      V bias = carregar(&bias_[i]), freq = carregar(&freq_[i]);
      // A win takes 65536 from the bias, which adds 16 to this distance, one colour level in one
      // channel.
      const V db = d - (bias >> (DESLOC_BIAS_INT - DESLOC_REDE));
      const V menor = d < melhor, menor_bias = db < melhor_bias;
      melhor = menor ? d : melhor;
      pos = menor ? indice : pos;
      melhor_bias = menor_bias ? db : melhor_bias;
      pos_bias = menor_bias ? indice : pos_bias;
      // What frequency loses returns to the bias times 1024, and a win does the reverse, so bias +
      // freq * 1024 stays 262144 for each neuron. Change BETA and BETA_GAMA together to keep this.
      const V bf = freq >> DESLOC_BETA;
      freq -= bf;
      bias += bf << DESLOC_GAMA;
      std::memcpy(&freq_[i], &freq, sizeof freq);
      std::memcpy(&bias_[i], &bias, sizeof bias);
      indice += quatro;
    }
    const auto reduzir = [](V v, V p) {
      int m = v[0], k = p[0];
      for (int l = 1; l < 4; ++l)
        if (v[l] < m || (v[l] == m && p[l] < k)) {
          m = v[l];
          k = p[l];
        }
      return k;
    };
    const int vencedor = reduzir(melhor, pos);
    freq_[vencedor] += BETA;
    bias_[vencedor] -= BETA_GAMA;
    return reduzir(melhor_bias, pos_bias);
  }

  // Moves the neuron by alfa / 1024 of the difference; at the initial alfa it lands exactly on the
  // pixel's colour.
  void alterar(int alfa, int i, int r, int g, int b) {
    canal_[0][i] -= (alfa * (canal_[0][i] - r)) / ALFA_INICIAL;
    canal_[1][i] -= (alfa * (canal_[1][i] - g)) / ALFA_INICIAL;
    canal_[2][i] -= (alfa * (canal_[2][i] - b)) / ALFA_INICIAL;
  }

  void alterar_vizinhos(int rad, int i, int r, int g, int b) {
    // Both bounds are exclusive: i = 10 with rad 32 touches 0 to 9 and 11 to 41. The distance m
    // stays below rad, inside potencia_.
    const int lo = std::max(i - rad, -1), hi = std::min(i + rad, NEURONIOS);
    int j = i + 1, k = i - 1, m = 1;
    const auto puxar = [&](int n, int a) {
      canal_[0][n] -= int((std::int64_t(a) * (canal_[0][n] - r)) / BIAS_ALFA_RAD);
      canal_[1][n] -= int((std::int64_t(a) * (canal_[1][n] - g)) / BIAS_ALFA_RAD);
      canal_[2][n] -= int((std::int64_t(a) * (canal_[2][n] - b)) / BIAS_ALFA_RAD);
    };
    while (j < hi || k > lo) {
      const int a = potencia_[m++];
      if (j < hi) puxar(j++, a);
      if (k > lo) puxar(k--, a);
    }
  }

  alignas(64) std::array<std::array<int, NEURONIOS>, 3> canal_;  // red, green, blue
  alignas(64) std::array<int, NEURONIOS> freq_, bias_;
  std::array<int, (NEURONIOS >> 3)> potencia_{};
};

// Nearest palette colour by squared distance: entries sorted by green, the
// search walks out from the pixel's green and stops once green alone is
// farther than the best so far.
class Busca {
public:
  // Arrays compare element by element, so green in first place decides the order; the original
  // index travels along in the last one.
  explicit Busca(const std::vector<CorRgb>& paleta) {
    for (std::size_t i = 0; i < paleta.size(); ++i)
      ordem_.push_back({paleta[i][1], paleta[i][0], paleta[i][2], std::uint8_t(i)});
    std::sort(ordem_.begin(), ordem_.end());
    std::size_t j = 0;
    for (int g = 0; g < 256; ++g) {
      while (j < ordem_.size() && ordem_[j][0] < g) ++j;
      // First entry whose green is at least g, or the last entry if none is. Greens 10, 50, 50,
      // 200 give 1 for g = 50 and 3 for g = 201.
      inicio_[std::size_t(g)] = std::uint16_t(std::min(j, ordem_.size() - 1));
    }
  }

  std::uint8_t indice(int r, int g, int b) const {
    int melhor = std::numeric_limits<int>::max();
    std::uint8_t escolhido = 0;
    const int n = int(ordem_.size());
    const int meio = inicio_[std::size_t(g)];
    const auto ver = [&](int i) {
      const auto& e = ordem_[std::size_t(i)];
      const int dg = e[0] - g;
      const int d2 = dg * dg;
      // Greens only get farther on this side, so the side is finished: with a best of 50, a green
      // difference of 8 already costs 64.
      if (d2 >= melhor) return false;
      const int dr = e[1] - r, db = e[2] - b;
      const int d = d2 + dr * dr + db * db;
      if (d < melhor) {
        melhor = d;
        escolhido = e[3];
      }
      return true;
    };
    for (int i = meio, k = meio - 1; i < n || k >= 0;) {
      if (i < n && !ver(i))
        i = n;
      else
        ++i;
      if (k >= 0 && !ver(k))
        k = -1;
      else
        --k;
    }
    return escolhido;
  }

private:
  std::vector<std::array<std::uint8_t, 4>> ordem_;  // green, red, blue, index
  std::array<std::uint16_t, 256> inicio_{};
};

}  // namespace

QuadroPaleta quantizar(const std::uint8_t* rgba, std::uint32_t largura, std::uint32_t altura,
                       int amostragem) {
  QuadroPaleta q;
  q.largura = largura;
  q.altura = altura;
  const std::size_t n = std::size_t(largura) * altura;
  if (paleta_exata(rgba, n, q)) return q;

  Rede rede;
  // The clamp also keeps a sampling of 0 from dividing by zero in the training.
  rede.aprender(rgba, n, std::clamp(amostragem, 1, 30));
  q.paleta = rede.paleta();
  const Busca busca(q.paleta);
  // Colours repeat: a direct-mapped memo of the answers, keyed by the whole
  // colour, saves most searches.
  constexpr std::uint32_t VAZIO = 0xFFFFFFFF, MEMO = 1 << 14;
  std::vector<std::uint32_t> memo(MEMO, VAZIO);
  std::uint8_t maior = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = rgba + i * 4;
    const std::uint32_t c = cor_de(p);
    std::uint32_t& m = memo[(c * 2654435761u) >> 18];
    // A slot holds the colour in its low 24 bits and the index above. White matches the low bits
    // of an empty slot, hence the second test; white with index 255 looks empty and is merely
    // searched again.
    if ((m & 0xFFFFFF) != c || m == VAZIO) {
      const std::uint8_t k = busca.indice(p[0], p[1], p[2]);
      m = c | std::uint32_t(k) << 24;
      // Hits need no check, as their index was counted when it was stored.
      maior = std::max(maior, k);
    }
    q.indices[i] = std::uint8_t(m >> 24);
  }
  // The image data's code size follows the largest index used while the
  // table holds all 256 entries: moving the largest one used to the last
  // place keeps the two in step.
  if (maior != 255) {
    // With 240 as the largest, entries 240 and 255 trade places and pixels at 240 become 255. No
    // pixel used 255 before, so none changes colour.
    std::swap(q.paleta[maior], q.paleta[255]);
    for (auto& i : q.indices)
      if (i == maior) i = 255;
  }
  return q;
}

}  // namespace nodi
