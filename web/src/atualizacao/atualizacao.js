// The update flow of the main window: the schedule, the check with its
// download, the install guard during a recording and the pre-install hooks.
// The back end keeps the pending update; the page keeps the state.
import { Channel, invoke, noShell } from '../ponte.js';
import { idiomaAtual } from '../i18n/traducao.js';

const INICIAL = { fase: 'ocioso', versao: '', notas: [], pct: null, verificado: false };

export function criarAtualizador({ chamar = invoke, dentroDoShell = noShell, idioma = idiomaAtual, NovoCanal = Channel } = {}) {
  let estado = INICIAL;
  let pendente = null;
  const assinantes = new Set();
  const ganchos = new Set();

  const mudar = (parte) => {
    estado = { ...estado, ...parte };
    for (const a of [...assinantes]) a();
  };

  async function procurar(manual = false) {
    if (!dentroDoShell()) return;
    if (['procurando', 'baixando', 'pronta'].includes(estado.fase)) return;
    mudar({ fase: 'procurando' });
    try {
      const achada = await chamar('atualizacao_procurar', { cabecalhos: { 'accept-language': idioma() } });
      if (!achada) {
        pendente = null;
        mudar({ fase: 'ocioso', verificado: true });
        return;
      }
      pendente = achada;
      const notas = String(achada.body ?? '')
        .split('\n')
        .filter((l) => l.trim() !== '');
      mudar({ fase: 'baixando', versao: achada.versao, notas, pct: null, verificado: true });
      let total = 0;
      let recebidos = 0;
      const canal = new NovoCanal((m) => {
        if (m?.evento === 'Started') total = m.tamanho ?? 0;
        else if (m?.evento === 'Progress') {
          recebidos += m.pedaco ?? 0;
          if (total > 0) mudar({ pct: Math.min(100, Math.round((recebidos / total) * 100)) });
        }
      });
      try {
        await chamar('atualizacao_baixar', { canal });
      } finally {
        canal.close?.();
      }
      mudar({ fase: 'pronta', pct: 100 });
    } catch {
      mudar({ fase: manual ? 'erro' : 'ocioso' });
    }
  }

  async function instalar() {
    if (!pendente || !['pronta', 'gravando'].includes(estado.fase)) return;
    let fase;
    try {
      fase = await chamar('fase_atual');
    } catch {
      fase = 'ocioso';
    }
    if (fase !== 'ocioso') {
      mudar({ fase: 'gravando' });
      return;
    }
    await Promise.allSettled([...ganchos].map((g) => Promise.resolve().then(g)));
    try {
      await chamar('atualizacao_instalar');
    } catch {
      mudar({ fase: 'erro' });
    }
  }

  return {
    estado: () => estado,
    assinar(a) {
      assinantes.add(a);
      return () => assinantes.delete(a);
    },
    procurar,
    instalar,
    registrarGancho(g) {
      ganchos.add(g);
      return () => ganchos.delete(g);
    },
  };
}

export const PRIMEIRA_ESPERA_MS = 30000;
export const INTERVALO_MS = 21600000;

export const atualizador = criarAtualizador();

let agendado = false;
export function agendarAtualizacoes(a = atualizador) {
  if (agendado || !noShell()) return;
  agendado = true;
  setTimeout(() => {
    a.procurar(false);
    setInterval(() => a.procurar(false), INTERVALO_MS);
  }, PRIMEIRA_ESPERA_MS);
}

export const registrarGanchoInstalacao = (g) => atualizador.registrarGancho(g);
