// The editor screen of the main window for one project folder: opens it,
// holds the working edit, lays out the menus, panels, preview, transport
// and timeline, routes the shortcuts and closes the project when it goes.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import {
  IconArrowBackUp,
  IconArrowForwardUp,
  IconArrowsHorizontal,
  IconArrowsMaximize,
  IconBook,
  IconBug,
  IconClipboard,
  IconCopy,
  IconCut,
  IconDeviceFloppy,
  IconFileExport,
  IconFilePlus,
  IconFolderOpen,
  IconGauge,
  IconHistory,
  IconInfoCircle,
  IconKeyboard,
  IconLayoutSidebar,
  IconLayoutSidebarRight,
  IconLogout,
  IconMaximize,
  IconMessagePlus,
  IconMoon,
  IconPlayerPause,
  IconPlayerPlay,
  IconPlayerSkipBack,
  IconPlayerSkipForward,
  IconPlayerTrackNext,
  IconPlayerTrackPrev,
  IconRefresh,
  IconScissors,
  IconSelectAll,
  IconSettings,
  IconTrash,
  IconUpload,
  IconVolumeOff,
  IconWand,
  IconZoomIn,
  IconZoomOut,
} from '@tabler/icons-react';
import { invoke } from '../ponte.js';
import { usarT } from '../i18n/usarT.js';
import { abrirPasta, dialogoAbrir } from '../comandos.js';
import { dataRelativa } from '../formatos.js';
import { alternarTelaCheia as alternarTelaCheiaJanela, aoFechar, fechar as fecharJanela } from '../janela.js';
import { registrarGanchoInstalacao } from '../atualizacao/atualizacao.js';
import { BarraTitulo, BotaoBarra } from '../principal/BarraTitulo.jsx';
import { abrirModal } from '../principal/ModaisApp.jsx';
import { TelaCarregando } from '../principal/Modal.jsx';
import {
  adicionarCorte,
  adicionarDivisao,
  adicionarZoomEm,
  definirVelocidadeTrecho,
  duracaoSaida,
  edicaoDoProjeto,
  formatarTempo,
  intervaloSelecionado,
  normalizarEdicao,
  origemParaSaida,
  removerCorte,
  saidaParaOrigem,
  segmentosSaida,
  velocidadeDoTrecho,
} from './modelo/edicao.js';
import { criarSessao } from './modelo/sessao.js';
import { enfileirarSessao } from './modelo/fila.js';
import { carregarMidia } from './modelo/midia.js';
import { carregarDados } from './modelo/carga.js';
import {
  acaoDaTecla,
  acaoExcluir,
  aplicarSilencios,
  aplicarZoomTodos,
  emCampo,
  esconderWebcam,
  juntarZoomsAutomaticos,
  limitarEscala,
  PASSO_ESCALA,
  proximaVelocidade,
  substituirZoom,
} from './acoes.js';
import { BarraMenus } from './Menus.jsx';
import { progressoBotao, usarExportacaoAtual } from './exportar/exportacaoAtual.js';
import DialogoExportar from './exportar/DialogoExportar.jsx';
import DialogoSilencios from './silencios/DialogoSilencios.jsx';
import { proporcaoSaida } from './preview/geometria.js';
import Previa from './preview/Previa.jsx';
import Linha from './linha/Linha.jsx';
import Propriedades from './propriedades/Propriedades.jsx';
import { abrirComposto, comImagensGuardadas, criarAcoesAnotacao } from './anotacoes/acoes.js';
import { esperarFontes } from './anotacoes/fontes.js';
import Biblioteca from './biblioteca/Biblioteca.jsx';
import { ATRASO_TEXTO_MS, pintor } from './pintura.js';
import { AvisoTelaDanificada } from './AvisoTelaDanificada.jsx';
import './editor.css';

const VAZIO = { edicao: null, passado: [], futuro: [], salvo: 'salvo', selecao: null };
const semSessao = () => () => {};
const lerVazio = () => VAZIO;
const ESPERA_CARREGAR_MS = 6000;
const VELOCIDADES_PREVIA = [0.5, 1, 1.5, 2];
const VELOCIDADES = [0.5, 0.75, 1, 1.25, 1.5, 2, 3];

const icone = (C) => <C size={15} stroke={1.75} />;

// A modal of the main window is on screen (the silence dialog does not count).
const modalAberto = () => document.querySelector('.md-fundo:not([data-nao-bloqueia]), .ex-fundo') !== null;

// The preview stage alone in the page's full screen (its own button).
function alternarPalcoTelaCheia(el) {
  if (document.fullscreenElement) document.exitFullscreen?.().catch(() => {});
  else el?.requestFullscreen?.().catch(() => {});
}

export default function Editor({ caminho, onInicio, onAbrir }) {
  const t = usarT();
  const [sessao, setSessao] = useState(null);
  const estado = useSyncExternalStore(sessao ? sessao.assinar : semSessao, sessao ? sessao.ler : lerVazio);
  const { edicao, selecao } = estado;
  const [abertura, setAbertura] = useState(null);
  const [erro, setErro] = useState(null);
  const [midia, setMidia] = useState(null);
  const [reprodutor, setReprodutor] = useState(null);
  const [tocando, setTocando] = useState(false);
  const [velPrevia, setVelPrevia] = useState(1);
  const [ferramenta, setFerramenta] = useState('selecao');
  const [ima, setIma] = useState(true);
  const [escala, setEscala] = useState(10);
  const [escalaMin, setEscalaMin] = useState(1);
  const [ajustar, setAjustar] = useState(0);
  const [biblioteca, setBiblioteca] = useState(true);
  const [propriedades, setPropriedades] = useState(true);
  const [picos, setPicos] = useState({ sistema: null, microfone: null });
  const [picosProntos, setPicosProntos] = useState(false);
  const [cliques, setCliques] = useState([]);
  const [cursorInfo, setCursorInfo] = useState(null);
  const [miniatura, setMiniatura] = useState(null);
  const [recentes, setRecentes] = useState([]);
  const [primeiroQuadro, setPrimeiroQuadro] = useState(false);
  const [esgotado, setEsgotado] = useState(false);
  const exportacao = usarExportacaoAtual();
  const progresso = progressoBotao(exportacao);
  // The one dialog of the editor on screen: 'exportar', 'silencios' or none.
  // Opening one replaces the other, so Escape always reaches the one shown.
  const [dialogo, setDialogo] = useState(null);
  const fecharDialogo = useCallback(() => setDialogo(null), []);
  const tempoEl = useRef(null);
  const palcoEl = useRef(null);
  const tOrigem = useRef(0);
  const midiaRef = useRef(null);

  const gravacao = abertura?.projeto?.gravacoes?.[0] ?? null;
  const d = gravacao?.duracao ?? 0;
  const tela = gravacao?.tela ?? { largura: 1920, altura: 1080, fps: 30 };
  const temSistema = !!gravacao?.sistema;
  const temMicrofone = !!gravacao?.microfone;
  const segmentos = edicao ? segmentosSaida(edicao, d) : [];
  const total = duracaoSaida(segmentos);

  // Opening and closing, one project session at a time.
  useEffect(() => {
    let vivo = true;
    const s = criarSessao({ enderecoAudio: (v) => midiaRef.current?.audio(v) ?? '', paraEnviar: comImagensGuardadas });
    setSessao(s);
    const relogio = setTimeout(() => vivo && setEsgotado(true), ESPERA_CARREGAR_MS);
    const soltarGancho = registrarGanchoInstalacao(() => s.salvarJa());
    const soltarFechar = aoFechar(() => s.descarregar());
    let urlMiniatura = null;
    carregarMidia().then(
      (m) => {
        midiaRef.current = m;
        if (vivo) setMidia(m);
      },
      (e) => console.warn('enderecos_midia:', e),
    );
    enfileirarSessao(() => invoke('abrir_projeto', { caminho })).then(
      (ab) => {
        if (!vivo) return;
        const g = ab.projeto.gravacoes[0];
        const e0 = normalizarEdicao(edicaoDoProjeto(ab.projeto.edicao), g.duracao);
        abrirComposto(s, e0, g.duracao, g.tela?.largura || 1920, g.tela?.altura || 1080, esperarFontes).catch((e) => console.warn('fontes:', e));
        setAbertura(ab);
        carregarDados(
          invoke,
          caminho,
          g,
          (r) => {
            if (r.picos) setPicos((p) => ({ ...p, [r.picos.trilha]: r.picos.bytes }));
            if (r.picosProntos) setPicosProntos(true);
            if (r.recentes) setRecentes(r.recentes);
            if (r.cliques) setCliques(r.cliques);
            if ('cursorInfo' in r) setCursorInfo(r.cursorInfo);
            if (r.miniatura) {
              const url = URL.createObjectURL(new Blob([r.miniatura], { type: 'image/jpeg' }));
              if (urlMiniatura) URL.revokeObjectURL(urlMiniatura);
              urlMiniatura = url;
              setMiniatura(url);
            }
          },
          () => vivo,
        );
      },
      (e) => vivo && setErro(String(e)),
    );
    return () => {
      vivo = false;
      clearTimeout(relogio);
      soltarGancho();
      soltarFechar();
      if (urlMiniatura) URL.revokeObjectURL(urlMiniatura);
      enfileirarSessao(s.encerrar());
    };
  }, [caminho]);

  // The player, once the preview has made it on its elements.
  const aoReprodutor = useCallback(
    (r) => {
      setReprodutor(r);
      if (!r) return sessao?.definirReprodutor(null);
      if (!sessao || !abertura || !midia) return;
      const { edicao: e } = sessao.ler();
      r.carregarVideo(midia.arquivo(abertura.tela));
      r.atualizar(segmentosSaida(e, d), midia.audio(abertura.versao_audio), 0);
      sessao.definirReprodutor(r, abertura.versao_audio);
      r.aoEstado?.(setTocando);
      r.definirVelocidade?.(velPrevia);
    },
    // The speed is only the starting value; later changes go to the player directly.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [sessao, abertura, midia, d],
  );

  useEffect(() => {
    if (!reprodutor) return;
    const parar = reprodutor.ouvir((u, s) => {
      tOrigem.current = s;
      pintor().pintar(
        'tempo',
        () => {
          if (tempoEl.current) tempoEl.current.textContent = formatarTempo(u);
        },
        ATRASO_TEXTO_MS,
      );
    });
    // The first frame, as the preview's own view reports it.
    const soltar = reprodutor.aoPrimeiroQuadro(() => setPrimeiroQuadro(true));
    return () => {
      parar?.();
      soltar();
    };
  }, [reprodutor]);

  // ---- actions -------------------------------------------------------------
  const confirmar = (e) => sessao?.confirmarEdicao(e);
  const selecionar = (s) => sessao?.selecionar(s);
  const atual = () => sessao?.ler().edicao;

  const buscarSaida = (u) => {
    const lim = Math.max(0, Math.min(u, Math.max(0, total - 0.001)));
    if (reprodutor) return reprodutor.buscar(lim);
    tOrigem.current = saidaParaOrigem(lim, segmentos);
    if (tempoEl.current) tempoEl.current.textContent = formatarTempo(lim);
  };
  const tempoSaida = () => (reprodutor ? reprodutor.tempo : origemParaSaida(tOrigem.current, segmentos));
  const buscarOrigem = (s) => buscarSaida(origemParaSaida(s, segmentos));

  const excluir = () => excluirItem(sessao?.ler().selecao);
  const excluirItem = (selecao) => {
    const e = atual();
    const r = e && acaoExcluir(e, selecao, d);
    if (!r) return;
    confirmar(r.edicao);
    selecionar(null);
  };
  // Selecting an annotation seeks into it when the playhead lies outside.
  const selecionarItem = (s) => {
    selecionar(s);
    if (s?.tipo === 'anotacao') {
      const a = atual()?.anotacoes?.[s.indice];
      if (a && !(a.inicio <= tOrigem.current && tOrigem.current <= a.fim)) buscarOrigem(Math.min(a.fim, a.inicio + 0.4));
    }
  };
  const excluirZoom = (indice) => excluirItem({ tipo: 'zoom', indice });
  const excluirAnotacao = (indice) => excluirItem({ tipo: 'anotacao', indice });
  // The annotation actions: adicionar(tipo, t?, posicao?, extras?), adicionarImagem(),
  // atualizar(i, campos), mudarTipo(i, tipo), trocarImagem(i).
  const acoesAnotacao = criarAcoesAnotacao({
    atual,
    confirmar,
    selecionar,
    buscar: (s) => buscarOrigem(s),
    tempo: () => tOrigem.current,
    duracao: () => d,
    tamanho: () => [tela.largura || 1920, tela.altura || 1080],
    t,
    invoke,
    dialogoAbrir,
    alertar: (texto) => window.alert(texto),
    fontes: esperarFontes,
  });
  const dividirAqui = () => edicao && confirmar(adicionarDivisao(atual(), tOrigem.current, d));
  const adicionarZoom = (tz) => {
    const r = edicao && adicionarZoomEm(atual(), tz, d);
    if (!r) return;
    confirmar(r.edicao);
    selecionar({ tipo: 'zoom', indice: r.indice });
  };
  const faixa = intervaloSelecionado(selecao);
  const definirVelocidade = (f) => {
    const r = intervaloSelecionado(sessao?.ler().selecao);
    if (r) confirmar(definirVelocidadeTrecho(atual(), r, f));
  };
  // The properties panel's actions: each replaces one part of the edit.
  const mudarEdicao = (campos) => {
    const e = atual();
    if (e) confirmar({ ...e, ...campos });
  };
  const alternarMudo = (trilha) => {
    const e = atual();
    if (e) confirmar({ ...e, [trilha]: { ...e[trilha], mudo: !e[trilha].mudo } });
  };
  const quadro = (n) => {
    reprodutor?.pausar?.();
    buscarSaida(tempoSaida() + n / (tela.fps || 30));
  };
  const mudarEscala = (f) => setEscala((z) => limitarEscala(z * f, escalaMin));
  const abrirDialogoProjeto = () =>
    dialogoAbrir({ titulo: t('editor.abrirProjetoDialogo'), diretorio: true })
      .then((p) => p && onAbrir(p))
      .catch(() => {});
  const gerarZooms = () =>
    invoke('zooms_automaticos')
      .catch(() => [])
      .then((auto) => {
        const e = atual();
        if (!e) return;
        confirmar({ ...e, zooms: juntarZoomsAutomaticos(e.zooms, auto ?? [], d) });
        selecionar(null);
      });
  const relatarProblema = () =>
    invoke('pasta_registros')
      .then((p) => p && abrirPasta(p))
      .catch(() => {});

  const carregado = !!abertura && !!edicao;
  const acoes = {
    desfazer: () => sessao?.desfazer(),
    refazer: () => sessao?.refazer(),
    salvar: () => sessao?.salvarAgora(),
    excluir,
    velocidade: () => {
      const r = intervaloSelecionado(sessao?.ler().selecao);
      if (r) confirmar(definirVelocidadeTrecho(atual(), r, proximaVelocidade(atual(), r)));
    },
    // Opens even with everything cut (its Export button is then disabled).
    exportar: () => {
      if (exportacao || carregado) setDialogo('exportar');
    },
    selecionarTudo: () => edicao && selecionar({ tipo: 'faixa', intervalo: [0, d] }),
    inicio: () => onInicio(),
    abrirProjeto: abrirDialogoProjeto,
    biblioteca: () => setBiblioteca((b) => !b),
    propriedades: () => setPropriedades((p) => !p),
    aproximar: () => mudarEscala(PASSO_ESCALA),
    afastar: () => mudarEscala(1 / PASSO_ESCALA),
    tocar: () => reprodutor?.alternar(),
    dividir: dividirAqui,
    ferramentaSelecao: () => setFerramenta('selecao'),
    ferramentaNavalha: () => setFerramenta('navalha'),
    ferramentaMao: () => setFerramenta('mao'),
    limparSelecao: () => selecionar(null),
    ajustar: () => setAjustar((n) => n + 1),
    zoom: () => adicionarZoom(tOrigem.current),
    texto: () => carregado && acoesAnotacao.adicionar('texto').catch(() => {}),
    quadroAnterior: () => quadro(-1),
    proximoQuadro: () => quadro(1),
    voltarSegundo: () => buscarSaida(tempoSaida() - 1),
    avancarSegundo: () => buscarSaida(tempoSaida() + 1),
    telaCheia: () => alternarTelaCheiaJanela()?.catch?.(() => {}),
    microfone: () => temMicrofone && alternarMudo('microfone'),
    irInicio: () => buscarSaida(0),
    irFim: () => buscarSaida(total),
  };
  const acoesRef = useRef(acoes);
  acoesRef.current = acoes;
  const dialogoRef = useRef(dialogo);
  dialogoRef.current = dialogo;

  useEffect(() => {
    const tecla = (e) => {
      if (emCampo(e.target) || emCampo(document.activeElement) || modalAberto()) return;
      const acao = acaoDaTecla(e);
      if (!acao) return;
      // Escape closes the dialog on top, not the selection under it.
      if (acao === 'limparSelecao' && dialogoRef.current) return;
      e.preventDefault();
      acoesRef.current[acao]?.();
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, []);

  // ---- menus ---------------------------------------------------------------
  const rotuloExcluir = { corte: 'editor.restaurarCorte', zoom: 'editor.excluirZoom', anotacao: 'editor.excluirAnotacao' }[selecao?.tipo] ?? 'editor.excluir';
  const velAtual = faixa && edicao ? velocidadeDoTrecho(edicao, faixa) : null;
  const sep = { separador: true };
  const menus = [
    {
      titulo: t('editor.menu.arquivo'),
      itens: [
        { label: t('atalhos.novo'), icon: icone(IconFilePlus), shortcut: 'Ctrl N', action: onInicio },
        { label: t('editor.abrirProjeto'), icon: icone(IconFolderOpen), shortcut: 'Ctrl O', action: abrirDialogoProjeto },
        {
          label: t('editor.abrirRecente'),
          icon: icone(IconHistory),
          sub: recentes.map((r) => ({ label: r.nome, shortcut: dataRelativa(r.criado), action: () => onAbrir(r.caminho) })),
        },
        sep,
        { label: t('atalhos.salvar'), icon: icone(IconDeviceFloppy), shortcut: 'Ctrl S', action: acoes.salvar },
        { label: t('editor.salvarComo'), icon: icone(IconCopy), shortcut: 'Ctrl Shift S', disabled: true },
        sep,
        { label: t('editor.importarMidia'), icon: icone(IconUpload), shortcut: 'Ctrl I', disabled: true },
        { label: t('editor.exportarMenu'), icon: icone(IconFileExport), shortcut: 'Ctrl E', disabled: !exportacao && !carregado, action: acoes.exportar },
        sep,
        { label: t('prefs.titulo'), icon: icone(IconSettings), shortcut: 'Ctrl ,', action: () => abrirModal('preferencias') },
        { label: t('editor.sair'), icon: icone(IconLogout), shortcut: 'Alt F4', action: () => fecharJanela()?.catch?.(() => {}) },
      ],
    },
    {
      titulo: t('editor.menu.editar'),
      itens: [
        { label: t('atalhos.desfazer'), icon: icone(IconArrowBackUp), shortcut: 'Ctrl Z', disabled: estado.passado.length === 0, action: acoes.desfazer },
        { label: t('atalhos.refazer'), icon: icone(IconArrowForwardUp), shortcut: 'Ctrl Y', disabled: estado.futuro.length === 0, action: acoes.refazer },
        sep,
        { label: t('editor.recortar'), icon: icone(IconCut), shortcut: 'Ctrl X', disabled: true },
        { label: t('editor.copiar'), icon: icone(IconCopy), shortcut: 'Ctrl C', disabled: true },
        { label: t('editor.colar'), icon: icone(IconClipboard), shortcut: 'Ctrl V', disabled: true },
        { label: t(rotuloExcluir), icon: icone(IconTrash), shortcut: 'Del', disabled: !selecao, action: excluir },
        sep,
        { label: t('atalhos.selecionarTudo'), icon: icone(IconSelectAll), shortcut: 'Ctrl A', action: acoes.selecionarTudo },
      ],
    },
    {
      titulo: t('editor.menu.clipe'),
      itens: [
        { label: t('atalhos.dividir'), icon: icone(IconScissors), shortcut: 'S', action: dividirAqui },
        { label: t('atalhos.cortar'), icon: icone(IconCut), shortcut: 'Ctrl K', disabled: !faixa, action: excluir },
        {
          label: t('editor.removerSilencios'),
          icon: icone(IconArrowsHorizontal),
          disabled: !carregado || !(temSistema || temMicrofone),
          action: () => setDialogo('silencios'),
        },
        sep,
        { label: t('atalhos.zoom'), icon: icone(IconZoomIn), shortcut: 'Z', action: acoes.zoom },
        { label: t('editor.gerarZooms'), icon: icone(IconWand), disabled: cliques.length === 0, action: gerarZooms },
        { label: t('editor.adicionarAnotacao'), icon: icone(IconMessagePlus), shortcut: 'T', disabled: !carregado, action: acoes.texto },
        sep,
        {
          label: t('editor.velocidade'),
          icon: icone(IconGauge),
          shortcut: 'Ctrl R',
          disabled: !faixa,
          sub: VELOCIDADES.map((f) => ({
            label: `${f}×`,
            shortcut: velAtual !== null && Math.abs(velAtual - f) < 1e-6 ? '✓' : undefined,
            action: () => definirVelocidade(f),
          })),
        },
        {
          label: edicao?.microfone?.mudo ? t('editor.ativarMic') : t('editor.silenciarTrilha'),
          icon: icone(IconVolumeOff),
          shortcut: 'M',
          disabled: !temMicrofone,
          action: () => alternarMudo('microfone'),
        },
      ],
    },
    {
      titulo: t('editor.menu.visualizar'),
      itens: [
        { label: t('atalhos.biblioteca'), icon: icone(IconLayoutSidebar), shortcut: biblioteca ? '✓' : 'Ctrl B', action: acoes.biblioteca },
        { label: t('atalhos.propriedades'), icon: icone(IconLayoutSidebarRight), shortcut: propriedades ? '✓' : 'Ctrl P', action: acoes.propriedades },
        sep,
        { label: t('editor.aproximarTimeline'), icon: icone(IconZoomIn), shortcut: 'Ctrl +', action: acoes.aproximar },
        { label: t('editor.afastarTimeline'), icon: icone(IconZoomOut), shortcut: 'Ctrl −', action: acoes.afastar },
        { label: t('atalhos.ajustar'), icon: icone(IconArrowsMaximize), shortcut: 'Shift Z', action: acoes.ajustar },
        sep,
        { label: t('editor.temaEscuro'), icon: icone(IconMoon), shortcut: '✓', disabled: true },
        { label: t('atalhos.telaCheia'), icon: icone(IconMaximize), shortcut: 'F11', action: acoes.telaCheia },
      ],
    },
    {
      titulo: t('editor.menu.ajuda'),
      itens: [
        { label: t('atalhos.titulo'), icon: icone(IconKeyboard), shortcut: 'Ctrl /', action: () => abrirModal('atalhos') },
        { label: t('editor.documentacao'), icon: icone(IconBook), disabled: true },
        { label: t('editor.relatarProblema'), icon: icone(IconBug), action: relatarProblema },
        sep,
        { label: t('editor.verificarAtualizacoes'), icon: icone(IconRefresh), disabled: true },
        { label: t('sobre.titulo'), icon: icone(IconInfoCircle), action: () => abrirModal('sobre') },
      ],
    },
  ];

  const rotuloSalvo = { salvo: t('editor.salvo'), salvando: t('editor.salvando'), pendente: t('editor.alterado') }[estado.salvo];
  const centro = (
    <>
      <BarraMenus menus={menus} />
      <span className="ed-nome">{abertura?.projeto?.nome ?? '…'}</span>
      <span className={'ed-salvo ' + estado.salvo} data-salvo={estado.salvo}>
        {rotuloSalvo}
      </span>
    </>
  );
  const acoesBarra = (
    <>
      <span className={estado.passado.length === 0 ? 'ed-apagado' : undefined}>
        <BotaoBarra title={t('editor.desfazerAtalho')} click={acoes.desfazer} icon={icone(IconArrowBackUp)} />
      </span>
      <span className={estado.futuro.length === 0 ? 'ed-apagado' : undefined}>
        <BotaoBarra title={t('editor.refazerAtalho')} click={acoes.refazer} icon={icone(IconArrowForwardUp)} />
      </span>
      <BotaoBarra title={t('editor.bibliotecaAtalho')} click={acoes.biblioteca} icon={icone(IconLayoutSidebar)} />
      <span className="ed-divisor" />
      {progresso ? (
        <button type="button" className="ed-exportando" title={t('editor.verExportacao')} onClick={acoes.exportar}>
          <span className="ed-anel" style={{ '--p': progresso.fracao }} />
          {progresso.porcento}%
        </button>
      ) : (
        <button
          type="button"
          className="botao botao-primario ed-exportar"
          title={t('editor.exportarAtalho')}
          disabled={!carregado || total <= 0}
          onClick={acoes.exportar}
        >
          <IconFileExport size={14} stroke={1.75} />
          {t('atalhos.exportar')}
        </button>
      )}
    </>
  );

  if (erro !== null) {
    return (
      <>
        <BarraTitulo />
        <div className="tela-vazia ed-erro">
          <h2>{t('editor.erroAbrir')}</h2>
          <p className="cinza">{erro}</p>
          <button type="button" className="botao botao-secundario" onClick={onInicio}>
            {t('editor.voltarInicio')}
          </button>
        </div>
      </>
    );
  }

  const carregando = !esgotado && !(carregado && primeiroQuadro && picosProntos);
  return (
    <>
      <BarraTitulo centro={centro} acoes={acoesBarra} />
      {abertura?.tela_danificada && <AvisoTelaDanificada key={caminho} />}
      <div className="ed" data-caminho={caminho} data-carregado={carregado || undefined}>
        <aside className={'ed-biblioteca' + (biblioteca ? '' : ' fechada')} inert={!biblioteca || undefined} data-miniatura={miniatura ?? undefined}>
          {carregado && (
            <Biblioteca
              edicao={edicao}
              selecao={selecao}
              gravacao={gravacao}
              duracao={d}
              miniatura={miniatura}
              acoesAnotacao={acoesAnotacao}
              onEditar={confirmar}
              onSelecionar={selecionarItem}
              onBuscar={buscarOrigem}
              onExcluirAnotacao={excluirAnotacao}
              onExcluirZoom={excluirZoom}
              onRestaurar={(i) => excluirItem({ tipo: 'corte', indice: i })}
            />
          )}
        </aside>
        <main className="ed-centro">
          <div className="ed-palco" ref={palcoEl}>
            {carregado && midia && (
              <Previa
                modo="gestos"
                abertura={abertura}
                gravacao={gravacao}
                edicao={edicao}
                selecao={selecao}
                duracao={d}
                cursorInfo={cursorInfo}
                midia={midia}
                onReprodutor={aoReprodutor}
                onEditar={confirmar}
                onSelecionar={selecionar}
                onAdicionarAnotacao={acoesAnotacao.adicionar}
              />
            )}
          </div>
          <div className="ed-controles">
            <div className="ed-tempo">
              <span ref={tempoEl}>00:00.00</span>
              <span className="ed-total"> / {formatarTempo(total)}</span>
            </div>
            <div className="ed-transporte">
              <BotaoBarra title={t('editor.inicioHome')} click={acoes.irInicio} icon={icone(IconPlayerSkipBack)} />
              <BotaoBarra title={t('editor.quadroAnterior')} click={acoes.quadroAnterior} icon={icone(IconPlayerTrackPrev)} />
              <BotaoBarra title={t('editor.tocarPausar')} click={acoes.tocar} icon={icone(tocando ? IconPlayerPause : IconPlayerPlay)} />
              <BotaoBarra title={t('editor.proximoQuadro')} click={acoes.proximoQuadro} icon={icone(IconPlayerTrackNext)} />
              <BotaoBarra title={t('editor.fimEnd')} click={acoes.irFim} icon={icone(IconPlayerSkipForward)} />
            </div>
            <div className="ed-direita">
              <button
                type="button"
                className="chip ed-vel-previa"
                title={t('editor.velocidadePreview')}
                onClick={() => {
                  const v = VELOCIDADES_PREVIA[(VELOCIDADES_PREVIA.indexOf(velPrevia) + 1) % VELOCIDADES_PREVIA.length];
                  setVelPrevia(v);
                  reprodutor?.definirVelocidade(v);
                }}
              >
                {velPrevia}×
              </button>
              <BotaoBarra title={t('atalhos.telaCheia')} click={() => alternarPalcoTelaCheia(palcoEl.current)} icon={icone(IconMaximize)} />
            </div>
          </div>
        </main>
        <aside className={'ed-propriedades' + (propriedades ? '' : ' fechada')} inert={!propriedades || undefined}>
          {carregado && (
            <Propriedades
              abertura={abertura}
              gravacao={gravacao}
              edicao={edicao}
              selecao={selecao}
              duracao={d}
              cursorInfo={cursorInfo}
              onEditar={confirmar}
              onDividir={dividirAqui}
              onCortar={excluir}
              onExcluirZoom={excluirZoom}
              onZoom={(i, z) => confirmar(substituirZoom(atual(), i, z, d))}
              onAplicarZoomTodos={(i) => confirmar(aplicarZoomTodos(atual(), i))}
              onExcluirAnotacao={excluirAnotacao}
              onVelocidade={definirVelocidade}
              onEsconderWebcam={(r) => confirmar(esconderWebcam(atual(), r))}
              miniatura={miniatura}
              onFechar={() => selecionar(null)}
              onAjuste={(trilha, ajuste) => mudarEdicao({ [trilha]: ajuste })}
              onFade={mudarEdicao}
              onVisual={(visual) => mudarEdicao({ visual })}
              onCursor={(cursor) => mudarEdicao({ cursor })}
              onWebcam={(webcam) => mudarEdicao({ webcam })}
              onAnotacao={acoesAnotacao.atualizar}
              onTipoAnotacao={acoesAnotacao.mudarTipo}
              onTrocarImagem={acoesAnotacao.trocarImagem}
            />
          )}
        </aside>
        <section className="ed-linha">
          <Linha
            carregado={carregado}
            duracao={d}
            edicao={edicao}
            selecao={selecao}
            picos={picos}
            cliques={cliques}
            ferramenta={ferramenta}
            ima={ima}
            zoom={escala}
            zoomMin={escalaMin}
            zoomsAuto={(edicao?.zooms ?? []).filter((z) => z.auto).length}
            ajustarAoAbrir={ajustar}
            reprodutor={reprodutor}
            rotuloTela={t('editor.rotuloTela')}
            temSistema={temSistema}
            temMicrofone={temMicrofone}
            onZoom={(z) => setEscala(limitarEscala(z, escalaMin))}
            onZoomMin={setEscalaMin}
            onSelecionar={selecionarItem}
            onBuscar={buscarOrigem}
            onEditar={confirmar}
            onDividir={(tt) => edicao && confirmar(adicionarDivisao(atual(), tt, d))}
            onCortar={(r) => {
              if (!edicao) return;
              confirmar(adicionarCorte(atual(), r, d));
              selecionar(null);
            }}
            onRestaurar={(i) => {
              if (!edicao) return;
              confirmar(removerCorte(atual(), i, d));
              selecionar(null);
            }}
            onMudo={alternarMudo}
            onAdicionarZoom={adicionarZoom}
            onExcluirZoom={excluirZoom}
            onAdicionarAnotacao={acoesAnotacao.adicionar}
            onExcluirAnotacao={excluirAnotacao}
            onFerramenta={setFerramenta}
            onIma={setIma}
            onDividirAqui={dividirAqui}
            onExcluirSelecao={excluir}
            onZoomAqui={acoes.zoom}
            onAjustar={acoes.ajustar}
          />
        </section>
        {dialogo === 'exportar' && (
          <DialogoExportar
            fonte={{ largura: tela.largura, altura: tela.altura }}
            aspecto={proporcaoSaida(edicao?.visual?.proporcao, tela.largura, tela.altura)}
            miniatura={miniatura}
            vertical={edicao?.visual?.proporcao === '9:16'}
            emDia={() => sessao?.emDia() ?? Promise.resolve()}
            onVertical={() => {
              const e = atual();
              if (e) confirmar({ ...e, visual: { ...e.visual, proporcao: '9:16' } });
            }}
            onFechar={fecharDialogo}
          />
        )}
        {dialogo === 'silencios' && (
          <DialogoSilencios
            onAplicar={(pares) => {
              const e = atual();
              if (e) confirmar(aplicarSilencios(e, pares, d));
              selecionar(null);
              fecharDialogo();
            }}
            onFechar={fecharDialogo}
          />
        )}
        {carregando && (
          <div className="ed-carregando">
            <TelaCarregando texto={t('inicio.abrindo')} />
          </div>
        )}
      </div>
    </>
  );
}
