// The properties column on the editor's right: its content follows the
// selection (an audio track, an annotation, a zoom, a range or a cut) and,
// with nothing selected, holds the tabs for the look of the whole video.
// Every control hands a whole sub-record to an editor action, which commits.
import { useRef, useState } from 'react';
import { IconCopy, IconDeviceDesktop, IconRestore, IconScissors, IconTrash, IconVideoOff, IconZoomIn } from '@tabler/icons-react';
import { usarT } from '../../i18n/usarT.js';
import { textoVezes } from '../../formatos.js';
import { Deslizador, Segmentado, Tecla } from '../../tema/controles.jsx';
import { formatarTempo, origemParaSaida, segmentosSaida, velocidadeDoTrecho } from '../modelo/edicao.js';
import PainelAnotacao from '../anotacoes/PainelAnotacao.jsx';
import Abas from './Abas.jsx';
import { aspectoGravacao, caixaFoco, fatorMarcado, pontoNoMapa, VELOCIDADES_TRECHO } from './escolhas.js';
import { Cabeca, DeslizadorPorcento, IconeTrilha, nomeTrilha, SecaoTrilha, Secao, segundos, Tempos } from './partes.jsx';
import './propriedades.css';

export default function Propriedades(props) {
  const { selecao, edicao } = props;
  // The open tab outlives a selection made and cleared.
  const [aba, setAba] = useState('fundo');
  if (!edicao) return null;
  let conteudo;
  switch (selecao?.tipo) {
    case 'trilha':
      conteudo = <PainelTrilha {...props} />;
      break;
    case 'anotacao': {
      const a = edicao.anotacoes?.[selecao.indice];
      conteudo = a ? (
        <PainelAnotacao
          anotacao={a}
          indice={selecao.indice}
          duracao={props.duracao}
          onAnotacao={props.onAnotacao}
          onTipoAnotacao={props.onTipoAnotacao}
          onTrocarImagem={props.onTrocarImagem}
          onExcluirAnotacao={props.onExcluirAnotacao}
          onFechar={props.onFechar}
        />
      ) : null;
      break;
    }
    case 'zoom':
      conteudo = edicao.zooms?.[selecao.indice] ? <PainelZoom {...props} /> : null;
      break;
    case 'pedaco':
    case 'faixa':
    case 'corte':
      conteudo = <PainelTrecho {...props} />;
      break;
    default:
      conteudo = <Abas {...props} aba={aba} onAba={setAba} />;
  }
  return (
    <div className="pp" data-vista={selecao?.tipo ?? 'abas'}>
      {conteudo}
    </div>
  );
}

function PainelTrilha({ selecao, edicao, onAjuste, onFechar }) {
  const t = usarT();
  const trilha = selecao.trilha;
  return (
    <>
      <Cabeca icone={<IconeTrilha trilha={trilha} size={18} />} titulo={nomeTrilha(t, trilha)} subtitulo={t('editor.trilhaAudio')} onFechar={onFechar} />
      <div className="pp-corpo">
        <SecaoTrilha trilha={trilha} ajuste={edicao[trilha]} onAjuste={onAjuste} />
      </div>
    </>
  );
}

function PainelZoom({ selecao, edicao, gravacao, miniatura, onZoom, onAplicarZoomTodos, onExcluirZoom, onFechar }) {
  const t = usarT();
  const i = selecao.indice;
  const z = edicao.zooms[i];
  const mudar = (campos) => onZoom?.(i, { ...z, ...campos });
  return (
    <>
      <Cabeca
        icone={<IconZoomIn size={18} stroke={1.75} />}
        cor="var(--c-zoom)"
        titulo={t('painel.zoom')}
        subtitulo={z.auto ? t('painel.zoomAuto', { n: z.cliques ?? 0 }) : t('painel.manual')}
        onFechar={onFechar}
      />
      <div className="pp-corpo">
        <Tempos
          itens={[
            [t('painel.inicio'), formatarTempo(z.inicio)],
            [t('painel.fim'), formatarTempo(z.fim)],
            [t('painel.duracao'), segundos(z.fim - z.inicio, 2)],
          ]}
        />
        <Secao
          titulo={t('painel.pontoFoco')}
          extra={
            <Segmentado
              options={[
                { value: 'cursor', label: t('painel.seguirCursor') },
                { value: 'fixo', label: t('painel.fixo') },
              ]}
              value={z.foco}
              change={(v) => mudar({ foco: v })}
              small
            />
          }
        >
          <MiniMapa zoom={z} aspecto={aspectoGravacao(gravacao)} miniatura={miniatura} onPonto={(x, y) => mudar({ foco: 'fixo', x, y })} />
        </Secao>
        <Secao>
          <Deslizador rotulo={t('painel.intensidade')} texto={textoVezes(z.escala ?? 2)} valor={z.escala ?? 2} min={1.2} max={4} passo={0.1} change={(v) => mudar({ escala: v })} />
          <DeslizadorPorcento rotulo={t('painel.suavidade')} valor={z.suavidade} change={(v) => mudar({ suavidade: v })} />
          <Deslizador rotulo={t('painel.transicao')} texto={segundos(z.transicao ?? 0.6, 2)} valor={z.transicao ?? 0.6} min={0.1} max={1.5} passo={0.05} change={(v) => mudar({ transicao: v })} />
        </Secao>
        <div className="pp-acoes">
          <button
            type="button"
            className="botao botao-secundario pp-aplicar-todos"
            title={t('painel.aplicarTodosDica')}
            disabled={edicao.zooms.length < 2}
            onClick={() => onAplicarZoomTodos?.(i)}
          >
            <IconCopy size={14} stroke={1.75} />
            {t('painel.aplicarTodos')}
          </button>
          <button type="button" className="botao-icone pp-excluir" title={t('painel.excluirZoomDel')} aria-label={t('painel.excluirZoomDel')} onClick={() => onExcluirZoom?.(i)}>
            <IconTrash size={15} stroke={1.75} />
          </button>
        </div>
      </div>
    </>
  );
}

// The recording in small: pressing or dragging on it fixes the focus there.
function MiniMapa({ zoom, aspecto, miniatura, onPonto }) {
  const t = usarT();
  const ref = useRef(null);
  const apontar = (e) => {
    const p = pontoNoMapa(e.clientX, e.clientY, ref.current.getBoundingClientRect());
    onPonto(p.x, p.y);
  };
  const fixo = zoom.foco === 'fixo';
  const caixa = caixaFoco(zoom);
  const pc = (v) => `${v * 100}%`;
  return (
    <>
      <div
        ref={ref}
        className="pp-mapa"
        title={t('painel.fixarFocoDica')}
        style={{ aspectRatio: String(aspecto), backgroundImage: miniatura ? `url("${miniatura}")` : undefined }}
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          e.currentTarget.setPointerCapture?.(e.pointerId);
          apontar(e);
        }}
        onPointerMove={(e) => (e.buttons & 1) === 1 && apontar(e)}
      >
        {fixo && (
          <>
            <div className="pp-mapa-caixa" style={{ left: pc(caixa.esquerda), top: pc(caixa.topo), width: pc(caixa.lado), height: pc(caixa.lado) }} />
            <div className="pp-mapa-ponto" style={{ left: pc(zoom.x ?? 0.5), top: pc(zoom.y ?? 0.5) }} />
          </>
        )}
      </div>
      {!fixo && <p className="pp-dica cinza">{t('painel.segueCursorDica')}</p>}
    </>
  );
}

function PainelTrecho({ selecao, edicao, duracao, gravacao, onCortar, onDividir, onVelocidade, onEsconderWebcam, onFechar }) {
  const t = usarT();
  const corte = selecao.tipo === 'corte';
  const [a, b] = corte ? (edicao.cortes?.[selecao.indice] ?? [0, 0]) : selecao.intervalo;
  const titulo = corte ? 'editor.trechoCortado' : selecao.tipo === 'faixa' ? 'editor.selecao' : 'editor.trecho';
  let saida = null;
  let fator = null;
  if (!corte) {
    const segs = segmentosSaida(edicao, duracao);
    saida = { a: formatarTempo(origemParaSaida(a, segs)), b: formatarTempo(origemParaSaida(b, segs)) };
    const atual = velocidadeDoTrecho(edicao, [a, b]);
    fator = VELOCIDADES_TRECHO.find((f) => fatorMarcado(atual, f)) ?? null;
  }
  return (
    <>
      <Cabeca
        icone={corte ? <IconScissors size={18} stroke={1.75} /> : <IconDeviceDesktop size={18} stroke={1.75} />}
        titulo={t(titulo)}
        subtitulo={t(corte ? 'editor.foraVideo' : 'editor.parteVideo')}
        onFechar={onFechar}
      />
      <div className="pp-corpo">
        <Tempos
          itens={[
            [t('editor.inicio'), formatarTempo(a)],
            [t('editor.fim'), formatarTempo(b)],
            [t('editor.duracao'), segundos(b - a, 2)],
          ]}
        />
        {!corte && <p className="pp-no-final cinza">{t('editor.noVideoFinal', saida)}</p>}
        {!corte && (
          <Secao titulo={t('editor.velocidade')} extra={<Tecla>Ctrl R</Tecla>} className="pp-velocidade">
            <Segmentado options={VELOCIDADES_TRECHO.map((f) => ({ value: f, label: `${f}×` }))} value={fator} change={(f) => onVelocidade?.(f)} mono small />
            <p className="pp-dica cinza">{t('editor.vozTom')}</p>
          </Secao>
        )}
        <div className="pp-acoes">
          {corte ? (
            <button type="button" className="botao botao-secundario pp-restaurar" onClick={() => onCortar?.()}>
              <IconRestore size={14} stroke={1.75} />
              {t('editor.restaurarTrecho')}
            </button>
          ) : (
            <>
              <button type="button" className="botao botao-secundario pp-cortar" onClick={() => onCortar?.()}>
                <IconScissors size={14} stroke={1.75} />
                {t(selecao.tipo === 'faixa' ? 'editor.cortarSelecao' : 'editor.cortarTrecho')}
              </button>
              <button type="button" className="botao-icone pp-dividir" title={t('editor.dividirAtalho')} aria-label={t('editor.dividirAtalho')} onClick={() => onDividir?.()}>
                <IconScissors size={15} stroke={1.75} />
              </button>
            </>
          )}
        </div>
        {!corte && gravacao?.webcam && (
          <button type="button" className="botao botao-fantasma pp-esconder-webcam" onClick={() => onEsconderWebcam?.([a, b])}>
            <IconVideoOff size={14} stroke={1.75} />
            {t('editor.esconderWebcam')}
          </button>
        )}
      </div>
    </>
  );
}
