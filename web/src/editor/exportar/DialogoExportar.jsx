// The editor's export card: the choices with presets, destination and
// estimate, then the running (or finished) export's progress.
import { useEffect, useRef, useState } from 'react';
import { IconFile, IconFileExport, IconFolder, IconFolderOpen, IconX } from '@tabler/icons-react';
import { usarT } from '../../i18n/usarT.js';
import { formatarNumero } from '../../i18n/traducao.js';
import { Channel, invoke } from '../../ponte.js';
import { configLer, configSalvar, dialogoSalvar, mostrarNaPasta } from '../../comandos.js';
import { Interruptor, Segmentado, Selecao } from '../../tema/controles.jsx';
import { exportacaoAtual, iniciarExportacao, notificar, usarExportacaoAtual } from './exportacaoAtual.js';
import {
  alturaEscolhida,
  aplicarPredefinicao,
  comExtensao,
  fpsDoFormato,
  mudarPrefs,
  opcoesExportacao,
  opcoesResolucao,
  podeExportar,
  predefinicaoSelecionada,
  predefinicoesExportacao,
  qualidadesExportacao,
  rotuloExportacao,
  textoBitrate,
  textoDetalhes,
  textoTamanho,
  trocarExtensao,
  vistaProgresso,
} from './opcoes.js';
import './exportar.css';

const outroModal = () => document.querySelector('.md-fundo') !== null;

// emDia(): resolves once the back end holds the editor's current edit.
export default function DialogoExportar({ fonte, aspecto, miniatura, vertical, emDia, onVertical, onFechar }) {
  const t = usarT();
  const exportacao = usarExportacaoAtual();
  const rodando = exportacao?.progresso?.fase === 'exportando';

  useEffect(() => {
    const tecla = (e) => {
      if (e.key !== 'Escape' || exportacaoAtual.ler()?.progresso?.fase === 'exportando' || outroModal()) return;
      e.preventDefault();
      onFechar();
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, [onFechar]);

  return (
    <div className="ex-fundo" onMouseDown={(e) => e.target === e.currentTarget && !rodando && onFechar()}>
      <div className="ex-cartao" role="dialog" aria-modal="true" aria-label={t('exportar.titulo')}>
        {exportacao ? (
          <VistaProgresso exportacao={exportacao} miniatura={miniatura} onFechar={onFechar} />
        ) : (
          <VistaEscolha fonte={fonte} aspecto={aspecto} vertical={vertical} emDia={emDia} onVertical={onVertical} onFechar={onFechar} />
        )}
      </div>
    </div>
  );
}

function VistaEscolha({ fonte, aspecto, vertical, emDia, onVertical, onFechar }) {
  const t = usarT();
  const [config, setConfig] = useState(null);
  const [prefs, setPrefs] = useState(null);
  const [destino, setDestino] = useState('');
  const [manual, setManual] = useState(false);
  const [estimativa, setEstimativa] = useState(null);
  // Bumped once the back end holds an edit changed from here.
  const [versaoEdicao, setVersaoEdicao] = useState(0);
  const [iniciando, setIniciando] = useState(false);
  // The back end runs commands side by side: every estimate and the export
  // wait until it holds the last edit (the one at opening, then the 9:16 one).
  const pronto = useRef(null);
  pronto.current ??= emDia();

  useEffect(() => {
    let vivo = true;
    configLer().then(
      (c) => {
        if (!vivo) return;
        setConfig(c);
        setPrefs(mudarPrefs(c.exportacao, {}));
      },
      () => {},
    );
    return () => {
      vivo = false;
    };
  }, []);

  const formato = prefs?.formato;
  useEffect(() => {
    if (!formato) return;
    if (manual) return setDestino((d) => trocarExtensao(d, formato));
    let vivo = true;
    invoke('destino_exportacao', { formato }).then(
      (c) => vivo && setDestino(c ?? ''),
      () => {},
    );
    return () => {
      vivo = false;
    };
  }, [formato, manual]);

  const opcoes = prefs ? opcoesExportacao(prefs, fonte, destino) : null;
  const chave = opcoes ? JSON.stringify(opcoes) : null;
  useEffect(() => {
    if (!chave) return;
    let vivo = true;
    pronto.current
      .then(() => vivo && invoke('estimar_exportacao', { opcoes: JSON.parse(chave) }))
      .then(
        (e) => vivo && e && setEstimativa(e),
        () => {},
      );
    return () => {
      vivo = false;
    };
  }, [chave, versaoEdicao, aspecto]);

  const mudar = (m) => setPrefs((p) => mudarPrefs(p, m));
  const alterarDestino = () =>
    dialogoSalvar({ caminho: destino, filtros: [{ nome: formato.toUpperCase(), extensoes: [formato] }] }).then(
      (c) => {
        if (!c) return;
        setDestino(comExtensao(c, formato));
        setManual(true);
      },
      () => {},
    );
  const exportar = () => {
    if (iniciando) return;
    setIniciando(true);
    configSalvar({ ...config, exportacao: prefs }).catch(() => {});
    const o = opcoes;
    // The label names the output of the edit the back end now holds.
    pronto.current
      .then(() => invoke('estimar_exportacao', { opcoes: o }))
      .catch(() => null)
      .then((e) =>
        iniciarExportacao(o, rotuloExportacao(prefs, e ?? estimativa), prefs.abrir_pasta, {
          invoke,
          Channel,
          mostrarNaPasta,
          notificar,
          t,
          focada: () => document.hasFocus(),
        }),
      );
  };

  return (
    <>
      <header className="ex-cabeca">
        <span className="ex-titulo">{t('exportar.titulo')}</span>
        <button type="button" className="botao-icone" aria-label={t('comum.fechar')} title={t('comum.fechar')} onClick={onFechar}>
          <IconX size={16} stroke={1.75} />
        </button>
      </header>
      {!prefs ? (
        <div className="ex-carregando">
          <span className="spinner" />
        </div>
      ) : (
        <div className="ex-corpo">
          <div className="ex-campo">
            <span className="rotulo-secao">{t('exportar.predefinicao')}</span>
            <div className="ex-chips">
              {predefinicoesExportacao.map((p) => (
                <button
                  key={p.nome}
                  type="button"
                  data-predefinicao={p.nome}
                  className={'ex-chip' + (predefinicaoSelecionada(p, prefs, fonte, vertical) ? ' sel' : '')}
                  title={t(p.dica)}
                  onClick={() => {
                    setPrefs((atual) => aplicarPredefinicao(p, atual, fonte));
                    if (p.vertical && !vertical) {
                      onVertical();
                      pronto.current = emDia();
                      pronto.current.finally(() => setVersaoEdicao((n) => n + 1));
                    }
                  }}
                >
                  {t(p.nome)}
                </button>
              ))}
            </div>
          </div>
          <div className="ex-campo">
            <span className="rotulo-secao">{t('exportar.formato')}</span>
            <div className="ex-formatos" role="radiogroup">
              {[
                ['mp4', 'MP4', 'exportar.mp4Dica'],
                ['gif', 'GIF', 'exportar.gifDica'],
              ].map(([valor, nome, dica]) => (
                <button
                  key={valor}
                  type="button"
                  role="radio"
                  aria-checked={prefs.formato === valor}
                  data-formato={valor}
                  className={'ex-formato' + (prefs.formato === valor ? ' sel' : '')}
                  onClick={() => mudar({ formato: valor })}
                >
                  <span className="ex-formato-nome">{nome}</span>
                  <span className="ex-formato-dica">{t(dica)}</span>
                </button>
              ))}
            </div>
          </div>
          <div className="ex-duas">
            <div className="ex-campo" data-campo="resolucao">
              <span className="rotulo-secao">{t('exportar.resolucao')}</span>
              <Selecao
                options={opcoesResolucao(fonte, aspecto, t).map((o) => ({ ...o, meta: <span className="mono">{o.meta}</span> }))}
                value={alturaEscolhida(prefs, fonte)}
                change={(altura) => mudar({ altura })}
              />
            </div>
            <div className="ex-campo" data-campo="fps">
              <span className="rotulo-secao">FPS</span>
              <Segmentado mono options={fpsDoFormato(prefs.formato).map((f) => ({ value: f, label: String(f) }))} value={prefs.fps} change={(fps) => mudar({ fps })} />
            </div>
          </div>
          <div className="ex-campo" data-campo="qualidade">
            <span className="rotulo-secao ex-linha-rotulo">
              {t('exportar.qualidade')}
              <span className="ex-bitrate mono">{textoBitrate(prefs.formato, estimativa, formatarNumero)}</span>
            </span>
            <Segmentado
              options={qualidadesExportacao.map((q) => ({ value: q.valor, label: t(q.rotulo) }))}
              value={prefs.qualidade}
              change={(qualidade) => mudar({ qualidade })}
            />
          </div>
          <div className="ex-campo">
            <span className="rotulo-secao">{t('exportar.salvarEm')}</span>
            <div className="ex-destino">
              <span className="ex-caminho mono" data-destino={destino} title={destino}>
                <bdi>{destino}</bdi>
              </span>
              <button type="button" className="botao botao-secundario ex-alterar" disabled={!destino && !formato} onClick={alterarDestino}>
                <IconFolder size={14} stroke={1.75} />
                {t('exportar.alterar')}
              </button>
            </div>
          </div>
          <div className="ex-estimativa">
            <IconFile size={20} stroke={1.75} />
            <div className="ex-estimativa-texto">
              <span className="ex-legenda">{t('exportar.tamanhoEstimado')}</span>
              <span className="ex-detalhes mono" data-detalhes>
                {textoDetalhes(estimativa, t)}
              </span>
            </div>
            <span className="ex-tamanho" data-tamanho>
              {estimativa ? textoTamanho(estimativa.bytes, formatarNumero) : '…'}
            </span>
          </div>
        </div>
      )}
      <footer className="ex-rodape">
        <button type="button" className="botao botao-secundario" onClick={onFechar}>
          {t('comum.cancelar')}
        </button>
        <button type="button" className="botao botao-primario" data-acao="exportar" disabled={iniciando || !podeExportar(opcoes, estimativa)} onClick={exportar}>
          <IconFileExport size={14} stroke={1.75} />
          {t('exportar.exportar')}
        </button>
      </footer>
    </>
  );
}

function VistaProgresso({ exportacao, miniatura, onFechar }) {
  const t = usarT();
  const [cancelando, setCancelando] = useState(false);
  const [pergunta, setPergunta] = useState(false);
  const v = vistaProgresso(exportacao, cancelando, t, formatarNumero);
  const p = exportacao.progresso;

  const mudarAbrir = (abrir) => {
    const a = exportacaoAtual.ler();
    if (a) exportacaoAtual.definir({ ...a, abrirPasta: abrir });
    configLer()
      .then((c) => configSalvar({ ...c, exportacao: { ...c.exportacao, abrir_pasta: abrir } }))
      .catch(() => {});
  };

  return (
    <div className="ex-progresso" data-fase={p.fase} data-cancelando={v.cancelando || undefined}>
      <div className="ex-topo">
        {miniatura ? <img className="ex-mini" src={miniatura} alt="" /> : <span className="ex-mini ex-mini-vazia" />}
        <div className="ex-topo-texto">
          <span className="ex-titulo" data-titulo>
            {v.titulo}
          </span>
          <span className="ex-arquivo mono">{p.arquivo}</span>
          <span className="ex-subtitulo cinza" data-subtitulo>
            {v.subtitulo}
          </span>
        </div>
        <span className="ex-porcento" data-porcento>
          {v.porcento}
        </span>
      </div>
      <div className={'ex-barra ' + v.barra}>
        <span style={v.barra === 'indeterminada' ? undefined : { width: `${v.largura}%` }} />
      </div>
      {v.erro !== null ? (
        <p className="ex-erro" data-erro>
          {v.erro}
        </p>
      ) : (
        <div className="ex-stats">
          <Stat rotulo={t('exportar.tempoRestante')} valor={v.restante} />
          <Stat rotulo={t('exportar.velocidade')} valor={v.velocidade} />
          <Stat rotulo={t('exportar.quadros')} valor={v.quadros} />
        </div>
      )}
      <footer className="ex-rodape-progresso">
        <label className="ex-abrir">
          <Interruptor on={exportacao.abrirPasta} change={mudarAbrir} disabled={v.terminada} label={t('exportar.abrirAoConcluir')} />
          <span>{t('exportar.abrirAoConcluir')}</span>
        </label>
        <span className="ex-botoes">
          {!v.terminada ? (
            <>
              <button type="button" className="botao botao-secundario" title={t('exportar.segundoPlanoDica')} disabled={v.cancelando} onClick={onFechar}>
                {t('exportar.segundoPlano')}
              </button>
              <button type="button" className="botao botao-secundario" data-acao="cancelar" disabled={v.cancelando} onClick={() => setPergunta(true)}>
                {v.cancelando && <span className="spinner" />}
                {v.cancelando ? t('exportar.cancelando') : t('comum.cancelar')}
              </button>
            </>
          ) : (
            <>
              <button
                type="button"
                className="botao botao-secundario"
                data-acao="fechar"
                onClick={() => {
                  exportacaoAtual.definir(null);
                  onFechar();
                }}
              >
                {t('comum.fechar')}
              </button>
              {p.fase === 'concluido' && p.caminho && (
                <button type="button" className="botao botao-primario" onClick={() => mostrarNaPasta(p.caminho)}>
                  <IconFolderOpen size={14} stroke={1.75} />
                  {t('exportar.abrirPasta')}
                </button>
              )}
            </>
          )}
        </span>
      </footer>
      {pergunta && (
        <ConfirmarCancelar
          onContinuar={() => setPergunta(false)}
          onCancelar={() => {
            setPergunta(false);
            setCancelando(true);
            invoke('cancelar_exportacao').catch(() => {});
          }}
        />
      )}
    </div>
  );
}

function Stat({ rotulo, valor }) {
  return (
    <div className="ex-stat">
      <span className="rotulo-secao">{rotulo}</span>
      <span className="ex-stat-valor mono">{valor}</span>
    </div>
  );
}

function ConfirmarCancelar({ onContinuar, onCancelar }) {
  const t = usarT();
  const continuar = useRef(null);
  useEffect(() => continuar.current?.focus(), []);
  return (
    <div className="md-fundo ex-alerta-fundo" onMouseDown={(e) => e.target === e.currentTarget && onContinuar()}>
      <div className="ex-alerta" role="alertdialog" aria-modal="true" aria-label={t('exportar.cancelarA')}>
        <span className="ex-alerta-icone">
          <IconX size={18} stroke={2} />
        </span>
        <h3>{t('exportar.cancelarPergunta')}</h3>
        <p className="cinza">{t('exportar.cancelarTexto')}</p>
        <div className="ex-alerta-botoes">
          <button type="button" ref={continuar} className="botao botao-secundario" onClick={onContinuar}>
            {t('exportar.continuar')}
          </button>
          <button type="button" className="botao ex-perigo" data-acao="confirmar-cancelar" onClick={onCancelar}>
            {t('exportar.cancelarExportacao')}
          </button>
        </div>
      </div>
    </div>
  );
}
