// The page that the shell's real-component tests drive: the test sends the
// event "teste-cenario" {nome, ...}; the page runs that scenario through the
// real bridge and reports with the command "teste_relatorio". Built only by
// `vite build --mode teste`; the commands it calls exist only in the test.
import { Channel, abrirEnvelope, emit, invoke, listen, rotulo } from './ponte.js';

// ?primeiro=NAME: the page's first act is that command, before anything
// else runs (as a page that reads its settings at once); the scenario
// "primeiro" reports what it answered.
const primeiro = new URLSearchParams(location.search).get('primeiro');
const respostaPrimeiro = primeiro
  ? invoke(primeiro).then(
      (valor) => ({ ok: true, valor }),
      (erro) => ({ ok: false, erro: String(erro) }),
    )
  : null;

const janela = rotulo();
const vistos = [];

function relatar(cenario, ok, detalhe = '') {
  return invoke('teste_relatorio', { cenario, janela, ok, detalhe: String(detalhe) });
}

async function rejeicao(promessa) {
  try {
    await promessa;
    return { rejeitou: false };
  } catch (e) {
    return { rejeitou: true, e };
  }
}

const cenarios = {
  async primeiro() {
    if (!respostaPrimeiro) return [false, 'no ?primeiro= in the address'];
    const r = await respostaPrimeiro;
    return [r.ok, JSON.stringify(r)];
  },
  async json() {
    const args = { a: 1, b: 'x"\n\u00e9', c: [true, null, 2.5] };
    const r = await invoke('eco', args);
    const quem = await invoke('quem');
    const ok = JSON.stringify(r) === JSON.stringify(args) && quem === janela;
    return [ok, JSON.stringify({ r, quem })];
  },
  async desconhecido() {
    const { rejeitou, e } = await rejeicao(invoke('nope'));
    return [rejeitou && typeof e === 'string' && e === 'Command nope not found', JSON.stringify(e)];
  },
  async erro() {
    const { rejeitou, e } = await rejeicao(invoke('falha'));
    return [rejeitou && e === 'deu "errado"\nlinha 2', JSON.stringify(e)];
  },
  async panico() {
    const { rejeitou, e } = await rejeicao(invoke('panico'));
    return [rejeitou && e === 'task panicked: quebrou', JSON.stringify(e)];
  },
  async bytes({ n }) {
    const r = await invoke('bytes', { n });
    let ok = r instanceof Uint8Array && r.length === n;
    for (let i = 0; ok && i < n; i++) ok = r[i] === ((i * 7) & 255);
    return [ok, `${r?.constructor?.name} ${r?.length}`];
  },
  async bytes_ida({ n }) {
    const dados = new Uint8Array(n).map((_, i) => (i * 13) & 255);
    const r = await invoke('soma', dados);
    let soma = 0;
    for (const b of dados) soma += b;
    return [r.n === n && r.soma === soma, JSON.stringify(r)];
  },
  async canal({ n }) {
    const recebidos = [];
    const c = new Channel((m) => recebidos.push(m));
    await invoke('contar', { canal: c, n });
    c.close();
    const emOrdem = recebidos.every((m, i) => m.i === i);
    return [recebidos.length === n && emOrdem, `${recebidos.length} em ordem: ${emOrdem}`];
  },
  async canal_bytes({ n, tamanho }) {
    const recebidos = [];
    const c = new Channel((m) => recebidos.push(m));
    await invoke('contar_bytes', { canal: c, n, tamanho });
    c.close();
    const ok = recebidos.length === n && recebidos.every((m, k) => m instanceof Uint8Array && m.length === tamanho && m[0] === k && m[tamanho - 1] === 255 - k);
    return [ok, `${recebidos.length}`];
  },
  async concorrente({ n }) {
    const ordem = [];
    await Promise.all(
      Array.from({ length: n }, (_, i) => invoke('dormir', { ms: (n - i) * 100 }).then(() => ordem.push(i))),
    );
    const invertida = ordem.every((v, k) => v === n - 1 - k);
    return [invertida, JSON.stringify(ordem)];
  },
  // base.css sets the body's margin to 0 (the default is 8px).
  async estilo() {
    const margem = getComputedStyle(document.body).marginTop;
    return [margem === '0px', margem];
  },
  // Loads a media address into a <video> and reports its size, or the
  // error the element gave.
  async video({ url }) {
    const v = document.createElement('video');
    v.muted = true;
    v.preload = 'auto';
    const fim = new Promise((r) => {
      v.addEventListener('loadedmetadata', () => r(`ok ${v.videoWidth}x${v.videoHeight} ${v.duration}`));
      v.addEventListener('error', () => r(`erro ${v.error?.code}`));
      setTimeout(() => r('tempo'), 15000);
    });
    v.src = url;
    document.body.append(v);
    const r = await fim;
    v.remove();
    return [true, r];
  },
  // Loads an audio address, reports its duration, then seeks to `ate` and
  // plays for `segundos`: reports where the clock got to.
  async audio({ url, ate, segundos }) {
    const a = document.createElement('audio');
    a.muted = true;
    a.preload = 'auto';
    const meta = await new Promise((r) => {
      a.addEventListener('loadedmetadata', () => r('ok'));
      a.addEventListener('error', () => r(`erro ${a.error?.code}`));
      setTimeout(() => r('tempo'), 15000);
      a.src = url;
      document.body.append(a);
    });
    if (meta !== 'ok') {
      a.remove();
      return [false, meta];
    }
    const duracao = a.duration;
    a.currentTime = ate;
    await new Promise((r) => {
      a.addEventListener('seeked', r, { once: true });
      setTimeout(r, 10000);
    });
    try {
      await a.play();
    } catch (e) {
      a.remove();
      return [false, `play ${e}`];
    }
    const depois_do_salto = a.currentTime;
    await new Promise((r) => setTimeout(r, segundos * 1000));
    const agora = a.currentTime;
    a.pause();
    a.remove();
    return [true, JSON.stringify({ duracao, depois_do_salto, agora })];
  },
  async csp() {
    return [window.__inline === undefined, String(window.__inline)];
  },
  async tamanho() {
    return [window.innerWidth > 0 && window.innerHeight > 0, `${window.innerWidth}x${window.innerHeight}`];
  },
  // Any command with its arguments; reports the answer or the rejection as
  // JSON, for tests of the real dispatcher behind the bridge.
  async invocar({ cmd, args }) {
    try {
      const r = await invoke(cmd, args ?? {});
      return [true, JSON.stringify({ resposta: r })];
    } catch (e) {
      return [true, JSON.stringify({ erro: e })];
    }
  },
  async fim() {
    return [true, JSON.stringify(vistos)];
  },
  async emitir({ para, evento }) {
    await emit(evento, { de: janela }, para);
    return [true, ''];
  },
  // An event whose payload is not JSON, posted past emit(): the shell must
  // refuse it before it reaches any page's script.
  async emitir_bruto({ para, evento, carga }) {
    const { rejeitou, e } = await rejeicao(
      (async () => abrirEnvelope(await window.webkit.messageHandlers.nodi.postMessage({ e: evento, p: carga, para })))(),
    );
    return [rejeitou, JSON.stringify(e ?? null)];
  },
  async titulo() {
    return [true, document.title];
  },
  // Back-to-back calls; the benchmark times them on its side (the page's
  // clock is coarsened to 1 ms).
  async ida_e_volta({ n }) {
    for (let i = 0; i < n; i++) await invoke('ping');
    return [true, ''];
  },
  async vazao({ n, tamanho }) {
    let recebidos = 0;
    let fim;
    const terminou = new Promise((r) => (fim = r));
    const c = new Channel(() => {
      if (++recebidos === n) fim();
    });
    const t0 = performance.now();
    await invoke(tamanho ? 'contar_bytes' : 'contar', { canal: c, n, tamanho });
    await terminou;
    const ms = performance.now() - t0;
    c.close();
    return [true, String(ms)];
  },
};

for (const nome of ['ping', 'recado', 'fim']) listen(nome, (p, n) => vistos.push(n));

listen('teste-cenario', async (pedido) => {
  const corpo = cenarios[pedido.nome];
  if (!corpo) return relatar(pedido.nome, false, 'no such scenario');
  try {
    const [ok, detalhe] = await corpo(pedido);
    await relatar(pedido.nome, ok, detalhe);
  } catch (e) {
    await relatar(pedido.nome, false, `threw: ${e?.message ?? e}`);
  }
});

document.fonts.ready.then(() => invoke('teste_pronto', { janela }));
