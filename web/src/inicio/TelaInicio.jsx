// The start screen: what to record, the inputs with live levels and webcam,
// the recording start and the recent recordings.
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  IconAppWindow,
  IconChevronLeft,
  IconChevronRight,
  IconClock,
  IconCrop,
  IconDeviceDesktop,
  IconDots,
  IconFolderOpen,
  IconKeyboard,
  IconMicrophone,
  IconPencil,
  IconPlayerPlay,
  IconPointer,
  IconRefresh,
  IconTrash,
  IconVideo,
  IconVolume,
  IconX,
  IconCheck,
} from '@tabler/icons-react';
import { invoke, listen } from '../ponte.js';
import {
  abrirPasta,
  assinarNiveis,
  configLer,
  configSalvar,
  gravar,
  listarAudio,
  listarFontes,
  listarRecentes,
  listarWebcams,
  mostrarNaPasta,
  previaWebcam,
  selecionarRegiao,
  urlImagem,
} from '../comandos.js';
import { dataRelativa, decorrido, nivel } from '../formatos.js';
import { usarT } from '../i18n/usarT.js';
import { Interruptor, Medidor, MenuContexto, Segmentado, Selecao } from '../tema/controles.jsx';
import { usarVisivel } from '../gravacao/visivel.js';
import {
  indiceMonitor,
  manterJanela,
  nomeARenomear,
  pastaDe,
  pedidoGravacao,
  proximaContagem,
  proximoFps,
  rotuloProporcao,
  rotuloResolucao,
  segurarNivel,
} from './inicio.js';
import './inicio.css';

const nada = () => {};
const textoErro = (e) => (typeof e === 'string' ? e : (e?.message ?? String(e)));

// An object URL of a thumbnail command's answer, revoked when the key
// changes or the page goes; late answers are revoked at once.
function usarMiniatura(comando, args, chave) {
  const [url, setUrl] = useState(null);
  useEffect(() => {
    setUrl(null);
    if (!args) return;
    let vivo = true;
    let feita = null;
    urlImagem(comando, args).then(
      (u) => {
        if (!vivo) return URL.revokeObjectURL(u);
        feita = u;
        setUrl(u);
      },
      nada,
    );
    return () => {
      vivo = false;
      if (feita) URL.revokeObjectURL(feita);
    };
    // The key says when the arguments changed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chave]);
  return url;
}

function Miniatura({ comando, args, chave }) {
  const url = usarMiniatura(comando, args, chave);
  return url ? <img className="mini-img" src={url} alt="" draggable={false} /> : <div className="mini-vazia" />;
}

function PreviaMonitores({ monitores, config, versao, alterar }) {
  const t = usarT();
  const maior = Math.max(1, ...monitores.map((m) => m.largura));
  const sel = indiceMonitor(config.monitor, monitores);
  return (
    <div className="previa-monitores">
      {monitores.map((m, i) => (
        <button
          type="button"
          key={m.id}
          className={'monitor' + (i === sel ? ' sel' : '')}
          style={{ width: Math.max(180, (340 * m.largura) / maior), maxWidth: '48%' }}
          onClick={() => alterar({ monitor: i })}
        >
          <div className="monitor-tela" style={{ aspectRatio: `${m.largura} / ${m.altura}` }}>
            <Miniatura comando="miniatura" args={{ tipo: 'monitor', id: m.id, largura: 480 }} chave={`monitor|${m.id}|${versao}`} />
            {i === sel && (
              <span className="monitor-marca">
                <IconCheck size={12} stroke={3} />
              </span>
            )}
          </div>
          <div className="monitor-legenda">
            <span className={i === sel ? '' : 'cinza'}>
              {m.nome}
              {m.principal && ` ${t('inicio.principal')}`}
            </span>
            <span className="mono cinza monitor-medida">
              {m.largura} × {m.altura} · {m.hz} Hz
            </span>
          </div>
        </button>
      ))}
    </div>
  );
}

function PreviaJanelas({ janelas, versao, sel, escolher, atualizar }) {
  const t = usarT();
  const faixa = useRef(null);
  const [girando, setGirando] = useState(false);
  const [setas, setSetas] = useState({ esq: false, dir: false });

  const verSetas = useCallback(() => {
    const f = faixa.current;
    if (!f) return;
    setSetas({ esq: f.scrollLeft > 2, dir: f.scrollWidth - f.clientWidth - f.scrollLeft > 2 });
  }, []);
  useEffect(() => {
    const f = faixa.current;
    if (!f) return;
    verSetas();
    const o = new ResizeObserver(verSetas);
    o.observe(f);
    return () => o.disconnect();
  }, [janelas.length, verSetas]);
  useEffect(() => {
    const f = faixa.current;
    const item = f?.querySelector('.janela-item.sel');
    if (!f || !item) return;
    const a = item.offsetLeft - f.offsetLeft;
    const b = a + item.offsetWidth;
    if (a - 6 < f.scrollLeft) f.scrollTo({ left: a - 6, behavior: 'smooth' });
    else if (b + 6 > f.scrollLeft + f.clientWidth) f.scrollTo({ left: b + 6 - f.clientWidth, behavior: 'smooth' });
  }, [sel]);

  const refrescar = () => {
    setGirando(true);
    Promise.all([atualizar().catch(nada), new Promise((r) => setTimeout(r, 500))]).then(() => setGirando(false));
  };
  const rolar = (d) => faixa.current?.scrollBy({ left: d * faixa.current.clientWidth, behavior: 'smooth' });
  const roda = (e) => {
    if (Math.abs(e.deltaY) > Math.abs(e.deltaX)) faixa.current.scrollLeft += e.deltaY;
  };
  return (
    <div className="previa-janelas">
      <button type="button" className="botao-icone janelas-atualizar" title={t('inicio.atualizarLista')} disabled={girando} onClick={refrescar}>
        <IconRefresh size={15} className={girando ? 'girando' : ''} />
      </button>
      {janelas.length === 0 ? (
        <div className="previa-vazia cinza">{t('inicio.semJanelas')}</div>
      ) : (
        <>
          <div className="janelas-faixa" ref={faixa} onScroll={verSetas} onWheel={roda}>
            {janelas.map((j) => (
              <button type="button" key={j.id} className={'janela-item' + (j.id === sel ? ' sel' : '')} onClick={() => escolher(j.id)} title={j.titulo}>
                <div className="janela-mini">
                  <Miniatura comando="miniatura" args={{ tipo: 'janela', id: j.id, largura: 320 }} chave={`janela|${j.id}|${versao}`} />
                </div>
                <div className="janela-legenda">
                  <span className="janela-letra">{((j.app || j.titulo || '?')[0] ?? '?').toUpperCase()}</span>
                  <span className="janela-titulo">{j.titulo}</span>
                  <span className="janela-app cinza">{j.app}</span>
                </div>
              </button>
            ))}
          </div>
          {setas.esq && (
            <button type="button" className="janelas-seta esq" aria-label={t('inicio.janelasAnteriores')} onClick={() => rolar(-1)}>
              <IconChevronLeft size={16} />
            </button>
          )}
          {setas.dir && (
            <button type="button" className="janelas-seta dir" aria-label={t('inicio.maisJanelas')} onClick={() => rolar(1)}>
              <IconChevronRight size={16} />
            </button>
          )}
        </>
      )}
    </div>
  );
}

function PreviaRegiao({ config }) {
  const t = usarT();
  const recentes = config.regioes_recentes ?? [];
  return (
    <div className="previa-regiao">
      <div className="regiao-ilustracao">
        <div className="regiao-caixa cinza">{t('inicio.arrasteNaTela')}</div>
      </div>
      <div className="regiao-lado">
        <button type="button" className="botao botao-primario" onClick={() => selecionarRegiao(null).catch(nada)}>
          <IconCrop size={16} />
          {t('inicio.selecionarNaTela')}
        </button>
        <div className="rotulo-secao">{t('inicio.regioesRecentes')}</div>
        {recentes.map((r, i) => (
          <button
            type="button"
            key={`${r.largura}x${r.altura}|${i}`}
            className={'botao botao-secundario mono regiao-recente' + (i === 0 ? ' destaque' : '')}
            onClick={() => selecionarRegiao([r.largura, r.altura]).catch(nada)}
          >
            {r.largura} × {r.altura} · {rotuloProporcao(r.largura, r.altura)}
          </button>
        ))}
      </div>
    </div>
  );
}

function EntradaCamera({ webcam, alterar }) {
  const t = usarT();
  const [cams, setCams] = useState(null);
  const [erro, setErro] = useState(null);
  const tela = useRef(null);
  useEffect(() => {
    listarWebcams().then(
      (l) => setCams(l ?? []),
      () => setCams([]),
    );
  }, []);
  const existe = !!cams && cams.length > 0;
  const ativo = !!webcam?.ativo && existe;
  const dispositivo = webcam?.dispositivo ?? null;
  useEffect(() => {
    if (!ativo) return;
    setErro(null);
    let vivo = true;
    const p = previaWebcam(dispositivo, (bytes) => {
      if (bytes.length !== 102400 || !tela.current) return;
      tela.current.getContext('2d').putImageData(new ImageData(bytes, 160, 160), 0, 0);
    });
    // The clean-up's stop wins even over a start still opening.
    p.pronta.catch((e) => vivo && setErro(textoErro(e)));
    return () => {
      vivo = false;
      p.parar();
    };
  }, [ativo, dispositivo, existe]);
  const mudar = (parte) => alterar({ webcam: { ...webcam, ...parte } });
  return (
    <div className={'entrada' + (cams && !existe ? ' apagada' : '')}>
      <div className="entrada-linha">
        <IconVideo size={18} className="entrada-icone" style={{ color: 'var(--c-cam)' }} />
        <div className="entrada-nome">
          {t('inicio.webcam')}
          {cams && !existe && <div className="pequeno cinza">{t('inicio.semWebcam')}</div>}
        </div>
        <Interruptor on={ativo} disabled={!existe} label={t('inicio.webcam')} change={(on) => mudar({ ativo: on })} />
      </div>
      {ativo && (
        <div className="camera-corpo">
          <div className={'camera-previa' + (webcam.forma === 'quadrado' ? ' quadrado' : '')}>
            <canvas ref={tela} width={160} height={160} />
            <span className="camera-ponto" />
          </div>
          <div className="camera-opcoes">
            <Selecao
              title={t('inicio.cameras')}
              value={dispositivo ?? cams[0].id}
              options={cams.map((c) => ({ value: c.id, label: c.nome }))}
              change={(id) => mudar({ dispositivo: id })}
            />
            <Segmentado
              small
              value={webcam.forma === 'quadrado' ? 'quadrado' : 'circulo'}
              options={[
                { value: 'circulo', label: t('inicio.circulo') },
                { value: 'quadrado', label: t('inicio.quadrado') },
              ]}
              change={(forma) => mudar({ forma })}
            />
          </div>
        </div>
      )}
      {erro && <div className="pequeno erro-texto">{erro}</div>}
    </div>
  );
}

function Entradas({ config, audio, alterar, medidorSis, medidorMic }) {
  const t = usarT();
  const sis = config.sistema ?? { ativo: false, dispositivo: null };
  const mic = config.microfone ?? { ativo: false, dispositivo: null };
  const saidas = audio?.saidas ?? [];
  const entradasAudio = audio?.entradas ?? [];
  const nomeSaida = saidas.find((s) => s.id === audio?.sistema_aberto)?.nome;
  const opcoes = (lista) => lista.map((d) => ({ value: d.id, label: d.nome, meta: d.padrao ? t('inicio.padrao') : undefined }));
  return (
    <div className="cartao cartao-entradas">
      <div className="rotulo-secao">{t('inicio.entradas')}</div>
      <div className="entrada">
        <div className="entrada-linha">
          <IconVolume size={18} className="entrada-icone" style={{ color: 'var(--c-aud)' }} />
          <div className="entrada-nome">
            {t('inicio.somSistema')}
            <div className="pequeno cinza entrada-sub">{nomeSaida ?? (sis.ativo ? '…' : t('inicio.desligado'))}</div>
          </div>
          <Interruptor on={!!sis.ativo} label={t('inicio.somSistema')} change={(on) => alterar({ sistema: { ...sis, ativo: on } })} />
        </div>
        {audio && sis.ativo && saidas.length > 1 && (
          <Selecao
            title={t('inicio.saidas')}
            value={sis.dispositivo ?? audio.sistema_aberto}
            options={opcoes(saidas)}
            change={(id) => alterar({ sistema: { ativo: true, dispositivo: id } })}
          />
        )}
        <Medidor medidorRef={medidorSis} off={!sis.ativo} />
      </div>
      <div className="entrada">
        <div className="entrada-linha">
          <IconMicrophone size={18} className="entrada-icone" style={{ color: 'var(--c-mic)' }} />
          <div className="entrada-nome">{t('inicio.microfone')}</div>
          <Interruptor on={!!mic.ativo} label={t('inicio.microfone')} change={(on) => alterar({ microfone: { ...mic, ativo: on } })} />
        </div>
        {audio && mic.ativo && (
          <Selecao
            title={t('inicio.dispositivos')}
            icon={<IconMicrophone size={14} />}
            value={mic.dispositivo ?? audio.microfone_aberto}
            options={opcoes(entradasAudio)}
            change={(id) => alterar({ microfone: { ativo: true, dispositivo: id } })}
          />
        )}
        <Medidor medidorRef={medidorMic} off={!mic.ativo} />
        <div className="entrada-rodape pequeno cinza">
          <span>{t('inicio.reducaoRuido')}</span>
          <span>{t('inicio.noEditor')}</span>
        </div>
      </div>
      <EntradaCamera webcam={config.webcam ?? { ativo: false, dispositivo: null, forma: 'circulo' }} alterar={alterar} />
    </div>
  );
}

function ConfirmarExclusao({ projeto, fechar, excluido }) {
  const t = usarT();
  const [ocupado, setOcupado] = useState(false);
  const [erro, setErro] = useState(null);
  const cancelar = useRef(null);
  useEffect(() => cancelar.current?.focus(), []);
  const confirmar = () => {
    setOcupado(true);
    setErro(null);
    invoke('excluir_projeto', { caminho: projeto.caminho })
      .then(
        () => {
          fechar();
          excluido();
        },
        (e) => setErro(textoErro(e)),
      )
      .finally(() => setOcupado(false));
  };
  return (
    <div className="md-fundo" onMouseDown={(e) => e.target === e.currentTarget && !ocupado && fechar()}>
      <div className="md-cartao md-confirmar" role="alertdialog" aria-label={t('inicio.excluirGravacao')}>
        <div className="confirmar-icone">
          <IconTrash size={18} />
        </div>
        <div className="confirmar-titulo">{t('inicio.excluirPergunta')}</div>
        <div className="confirmar-texto cinza">{t('inicio.excluirTexto', { nome: projeto.nome })}</div>
        {erro && <div className="pequeno erro-texto">{erro}</div>}
        <div className="confirmar-botoes">
          <button type="button" ref={cancelar} className="botao botao-secundario" disabled={ocupado} onClick={fechar}>
            {t('comum.cancelar')}
          </button>
          <button type="button" className="botao botao-perigo" disabled={ocupado} onClick={confirmar}>
            {ocupado && <span className="spinner claro" />}
            {ocupado ? t('inicio.excluindo') : t('inicio.excluir')}
          </button>
        </div>
      </div>
    </div>
  );
}

function CartaoRecente({ projeto, onAbrir, recarregar }) {
  const t = usarT();
  const [menu, setMenu] = useState(null);
  const [renomeando, setRenomeando] = useState(false);
  const [erro, setErro] = useState(null);
  const [excluir, setExcluir] = useState(false);
  const mais = useRef(null);
  const campo = useRef(null);
  const fim = useRef(false);
  useEffect(() => {
    if (!renomeando) return;
    fim.current = false;
    campo.current?.focus();
    campo.current?.select();
  }, [renomeando]);
  const concluir = (aplicar) => {
    if (fim.current) return;
    fim.current = true;
    const texto = campo.current?.value ?? '';
    setRenomeando(false);
    if (!aplicar) return;
    const nome = nomeARenomear(texto, projeto.nome);
    if (nome === null) return;
    invoke('renomear_projeto', { caminho: projeto.caminho, nome }).then(
      () => {
        setErro(null);
        recarregar();
      },
      (e) => setErro(textoErro(e)),
    );
  };
  const abrirMenu = () => {
    const r = mais.current.getBoundingClientRect();
    setMenu({ x: r.left, y: r.bottom + 4 });
  };
  return (
    <div className={'cartao-recente' + (menu ? ' menu-aberto' : '')} data-caminho={projeto.caminho}>
      <div className="recente-mini">
        <button type="button" className="recente-abrir" title={t('inicio.abrirNoEditor')} onClick={() => onAbrir(projeto.caminho)}>
          <Miniatura comando="miniatura_projeto" args={projeto.miniatura ? { caminho: projeto.caminho } : null} chave={projeto.caminho} />
          <span className="recente-duracao mono">{decorrido(projeto.duracao ?? 0, false)}</span>
        </button>
        <button type="button" ref={mais} className="recente-mais" aria-label={t('inicio.maisOpcoes')} onClick={abrirMenu}>
          <IconDots size={15} />
        </button>
      </div>
      {renomeando ? (
        <input
          ref={campo}
          className="recente-campo"
          defaultValue={projeto.nome}
          onBlur={() => concluir(true)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') campo.current.blur();
            else if (e.key === 'Escape') {
              e.preventDefault();
              e.stopPropagation();
              concluir(false);
            }
          }}
        />
      ) : (
        <div className="recente-nome" title={t('inicio.duploClique')} onDoubleClick={() => setRenomeando(true)}>
          {projeto.nome}
        </div>
      )}
      <div className="recente-info pequeno cinza">
        {dataRelativa(projeto.criado)} · {rotuloResolucao(projeto.altura)}
      </div>
      {projeto.recuperado && <div className="recente-recuperado pequeno">{t('inicio.recuperado')}</div>}
      {erro && <div className="pequeno erro-texto">{erro}</div>}
      {menu && (
        <MenuContexto
          x={menu.x}
          y={menu.y}
          width={200}
          close={() => setMenu(null)}
          items={[
            { label: t('inicio.abrir'), icon: <IconPlayerPlay size={15} />, action: () => onAbrir(projeto.caminho) },
            { label: t('inicio.renomear'), icon: <IconPencil size={15} />, action: () => setRenomeando(true) },
            { label: t('inicio.mostrarNaPasta'), icon: <IconFolderOpen size={15} />, action: () => mostrarNaPasta(projeto.caminho) },
            { separador: true },
            { label: t('inicio.excluir'), icon: <IconTrash size={15} />, destructive: true, action: () => setExcluir(true) },
          ]}
        />
      )}
      {excluir && <ConfirmarExclusao projeto={projeto} fechar={() => setExcluir(false)} excluido={recarregar} />}
    </div>
  );
}

function Recentes({ recentes, onAbrir, recarregar }) {
  const t = usarT();
  return (
    <div className="recentes">
      <div className="recentes-topo">
        <div className="rotulo-secao">{t('inicio.recentes')}</div>
        {recentes.length > 0 && (
          <button type="button" className="link" onClick={() => abrirPasta(pastaDe(recentes[0].caminho))}>
            {t('inicio.abrirPasta')}
          </button>
        )}
      </div>
      {recentes.length === 0 ? (
        <div className="recentes-vazio cinza">{t('inicio.recentesVazio')}</div>
      ) : (
        <div className="recentes-grade">
          {recentes.map((p) => (
            <CartaoRecente key={p.caminho} projeto={p} onAbrir={onAbrir} recarregar={recarregar} />
          ))}
        </div>
      )}
    </div>
  );
}

export default function TelaInicio({ onAbrir }) {
  const t = usarT();
  const [config, setConfig] = useState(null);
  const [fontes, setFontes] = useState({ monitores: [], janelas: [] });
  const [versao, setVersao] = useState(0);
  const [janelaSel, setJanelaSel] = useState(null);
  const [audio, setAudio] = useState(null);
  const [recentes, setRecentes] = useState([]);
  const [aviso, setAviso] = useState(null);
  const [ocupado, setOcupado] = useState(false);
  const configRef = useRef(null);
  configRef.current = config;
  // A press before the first list of monitors arrived waits for it.
  const primeiraLista = useRef(null);
  const medidorSis = useRef(null);
  const medidorMic = useRef(null);
  const niveis = useRef({ sistema: 0, microfone: 0 });

  const lerConfig = useCallback(() => configLer().then((c) => c && setConfig(c), nada), []);
  const atualizarFontes = useCallback(
    () =>
      listarFontes().then((f) => {
        const lista = { monitores: f?.monitores ?? [], janelas: f?.janelas ?? [] };
        setFontes(lista);
        setVersao((v) => v + 1);
        setJanelaSel((s) => manterJanela(s, lista.janelas));
        return lista;
      }),
    [],
  );
  const lerRecentes = useCallback(() => listarRecentes(5).then((r) => setRecentes(r ?? []), nada), []);
  const lerAudio = useCallback(() => listarAudio().then(setAudio, nada), []);

  useEffect(() => {
    lerConfig();
    primeiraLista.current = atualizarFontes().catch(nada);
    lerRecentes();
    lerAudio();
    // Others change the settings while this page stays mounted (the
    // overlay's audio switches, the recent region sizes of a recording):
    // coming back reads them afresh so no older copy is written back.
    const voltar = () => {
      if (document.visibilityState === 'hidden') return;
      lerConfig();
      atualizarFontes().catch(nada);
    };
    document.addEventListener('visibilitychange', voltar);
    window.addEventListener('focus', voltar);
    window.addEventListener('nodi:config', lerConfig);
    return () => {
      document.removeEventListener('visibilitychange', voltar);
      window.removeEventListener('focus', voltar);
      window.removeEventListener('nodi:config', lerConfig);
    };
  }, [lerConfig, atualizarFontes, lerRecentes, lerAudio]);

  // Level meters while the document is visible.
  const visivel = usarVisivel();
  useEffect(() => {
    if (!visivel) return;
    return assinarNiveis((s) => {
      if (!s) return;
      const n = niveis.current;
      n.sistema = segurarNivel(nivel(s.sistema), n.sistema);
      n.microfone = segurarNivel(nivel(s.microfone), n.microfone);
      medidorSis.current?.style.setProperty('--n', n.sistema.toFixed(3));
      medidorMic.current?.style.setProperty('--n', n.microfone.toFixed(3));
    });
  }, [visivel]);

  useEffect(() => {
    if (!aviso) return;
    const id = setTimeout(() => setAviso(null), 8000);
    return () => clearTimeout(id);
  }, [aviso]);

  const alterar = (parcial) => {
    const atual = configRef.current;
    if (!atual) return;
    const novo = { ...atual, ...parcial };
    configRef.current = novo;
    setConfig(novo);
    const salvo = configSalvar(novo).catch(nada);
    if ('sistema' in parcial || 'microfone' in parcial) salvo.then(lerAudio);
  };

  // The event handler always runs this render's routine.
  const iniciar = useRef(null);
  const ocupadoRef = useRef(false);
  iniciar.current = async () => {
    const c = configRef.current;
    if (!c || ocupadoRef.current) return;
    ocupadoRef.current = true;
    setOcupado(true);
    try {
      const lista = versao === 0 ? ((await primeiraLista.current) ?? fontes) : fontes;
      const r = pedidoGravacao(c, lista, janelaSel);
      if (r.erro) throw t(r.erro);
      if (r.regiao) await selecionarRegiao(null);
      else await gravar(r.pedido);
    } catch (e) {
      setAviso({ tipo: 'erro', texto: textoErro(e) });
    } finally {
      ocupadoRef.current = false;
      setOcupado(false);
    }
  };
  useEffect(() => listen('atalho-gravar', () => iniciar.current()), []);

  if (!config) return null;
  const { monitores, janelas } = fontes;
  const monitorNome = monitores[indiceMonitor(config.monitor, monitores)]?.nome;
  const nomeFonte = config.fonte === 'janela' ? t('inicio.janela') : config.fonte === 'regiao' ? t('inicio.regiao') : (monitorNome ?? t('inicio.telaInteira'));
  const opcoesFonte = [
    { id: 'tela', Icone: IconDeviceDesktop, titulo: t('inicio.telaInteira'), sub: t('inicio.monitores', { n: monitores.length }) },
    { id: 'janela', Icone: IconAppWindow, titulo: t('inicio.janela'), sub: t('inicio.janelasAbertas', { n: janelas.length }) },
    { id: 'regiao', Icone: IconCrop, titulo: t('inicio.regiao'), sub: t('inicio.arrasteDefinir') },
  ];
  const fonte = config.fonte === 'janela' || config.fonte === 'regiao' ? config.fonte : 'tela';
  return (
    <div className="inicio">
      <div className="inicio-topo">
        <div className="cartao cartao-fonte">
          <div className="fonte-topo">
            <div className="inicio-titulo">{t('inicio.titulo')}</div>
            <div className="cinza">{t('inicio.ultimoUso', { fonte: nomeFonte, fps: config.fps })}</div>
          </div>
          <div className="fonte-opcoes">
            {opcoesFonte.map(({ id, Icone, titulo, sub }) => (
              <button type="button" key={id} data-fonte={id} className={'fonte-opcao' + (fonte === id ? ' sel' : '')} onClick={() => alterar({ fonte: id })}>
                <span className="fonte-icone">
                  <Icone size={18} />
                </span>
                <span className="fonte-textos">
                  <span className="fonte-titulo">{titulo}</span>
                  <span className="pequeno cinza">{sub}</span>
                </span>
              </button>
            ))}
          </div>
          <div className="fonte-previa">
            {fonte === 'tela' && <PreviaMonitores monitores={monitores} config={config} versao={versao} alterar={alterar} />}
            {fonte === 'janela' && <PreviaJanelas janelas={janelas} versao={versao} sel={janelaSel} escolher={setJanelaSel} atualizar={atualizarFontes} />}
            {fonte === 'regiao' && <PreviaRegiao config={config} />}
          </div>
          <div className="fonte-acoes">
            <button type="button" className="botao botao-gravar botao-nova" disabled={ocupado} onClick={() => iniciar.current()}>
              <span className="anel-gravar">
                <span />
              </span>
              {t(fonte === 'regiao' ? 'inicio.selecionarGravar' : 'inicio.novaGravacao')}
              <span className="dica-tecla">Ctrl Shift R</span>
            </button>
            <button type="button" className="ficha" data-ficha="contagem" title={t('inicio.contagemTitulo')} onClick={() => alterar({ contagem: proximaContagem(config.contagem) })}>
              <IconClock size={14} />
              {config.contagem === 0 ? t('inicio.semContagem') : t('inicio.contagem', { n: config.contagem })}
            </button>
            <button type="button" className="ficha mono" data-ficha="fps" title={t('inicio.fpsTitulo')} onClick={() => alterar({ fps: proximoFps(config.fps) })}>
              {config.fps} fps
            </button>
            <button
              type="button"
              className={'ficha' + (config.mostrar_cursor ? '' : ' desligada')}
              data-ficha="cursor"
              title={t('inicio.cursorTitulo')}
              onClick={() => alterar({ mostrar_cursor: !config.mostrar_cursor })}
            >
              <IconPointer size={14} />
              {t(config.mostrar_cursor ? 'inicio.gravarCursor' : 'inicio.semCursor')}
            </button>
            <button type="button" className={'ficha' + (config.teclas ? '' : ' desligada')} data-ficha="teclas" title={t('inicio.atalhosTitulo')} onClick={() => alterar({ teclas: !config.teclas })}>
              <IconKeyboard size={14} />
              {t(config.teclas ? 'inicio.mostrarAtalhos' : 'inicio.semAtalhos')}
            </button>
          </div>
        </div>
        <Entradas config={config} audio={audio} alterar={alterar} medidorSis={medidorSis} medidorMic={medidorMic} />
      </div>
      <Recentes recentes={recentes} onAbrir={onAbrir} recarregar={lerRecentes} />
      {aviso && (
        <div className={'aviso ' + aviso.tipo} role="alert">
          <span>{aviso.texto}</span>
          <button type="button" className="botao-icone" aria-label={t('comum.fechar')} onClick={() => setAviso(null)}>
            <IconX size={14} />
          </button>
        </div>
      )}
    </div>
  );
}
