// The panel with nothing selected: four tabs for the look of the whole
// video (background and frame, cursor, webcam, audio).
import { IconPlus, IconX } from '@tabler/icons-react';
import { usarT } from '../../i18n/usarT.js';
import { textoSegundos, textoVezes } from '../../formatos.js';
import { Deslizador, Segmentado } from '../../tema/controles.jsx';
import { fundoCss } from '../preview/geometria.js';
import { formatarTempo } from '../modelo/edicao.js';
import {
  amostras,
  comCorEscolhida,
  CORES_CLIQUE,
  corDoSeletor,
  fundoDoTipo,
  mesmaCor,
  mesmoFundo,
  proximaEspera,
  semOculto,
  trilhasGravadas,
} from './escolhas.js';
import { DeslizadorPorcento, Linha, LinhaChave, Secao, SecaoTrilha } from './partes.jsx';

const ABAS = [
  ['fundo', 'editor.fundo'],
  ['cursor', 'editor.cursor'],
  ['camera', 'editor.camera'],
  ['audio', 'editor.audio'],
];

export default function Abas({ aba, onAba, ...props }) {
  const t = usarT();
  const Conteudo = { fundo: AbaFundo, cursor: AbaCursor, camera: AbaCamera, audio: AbaAudio }[aba];
  return (
    <div className="pp-abas-painel">
      <div role="tablist" className="pp-abas">
        {ABAS.map(([id, chave]) => (
          <button type="button" role="tab" key={id} data-aba={id} aria-selected={aba === id} className={aba === id ? 'sel' : ''} onClick={() => onAba(id)}>
            {t(chave)}
          </button>
        ))}
      </div>
      <div role="tabpanel" className="pp-corpo" data-aba={aba}>
        <Conteudo {...props} />
      </div>
    </div>
  );
}

const COR_VALIDA = /^#[0-9a-f]{6}$/;

function AbaFundo({ edicao, onVisual }) {
  const t = usarT();
  const visual = edicao.visual;
  const fundo = visual.fundo;
  const mudar = (campo, v) => onVisual?.({ ...visual, [campo]: v });
  const lista = amostras(fundo);
  const presente = lista.some((f) => mesmoFundo(f, fundo));
  const cor = String(corDoSeletor(fundo)).toLowerCase();
  const tipos = [
    { value: 'cor', label: t('painel.cor') },
    { value: 'gradiente', label: t('painel.gradiente') },
    { value: 'imagem', label: <span title={t('painel.emBreve')}>{t('painel.tipoImagem')}</span> },
  ];
  return (
    <>
      <Secao titulo={t('painel.fundo')}>
        <Segmentado options={tipos} value={fundo?.tipo} change={(v) => v !== 'imagem' && mudar('fundo', fundoDoTipo(v, fundo))} small />
        <div className="pp-amostras">
          {lista.map((f, i) => (
            <button
              type="button"
              key={i}
              className={'pp-amostra' + (mesmoFundo(f, fundo) ? ' sel' : '')}
              aria-pressed={mesmoFundo(f, fundo)}
              aria-label={t('painel.fundoN', { n: i + 1 })}
              title={t('painel.fundoN', { n: i + 1 })}
              style={{ background: fundoCss(f) }}
              onClick={() => mudar('fundo', f)}
            />
          ))}
          <label
            className={'pp-amostra pp-amostra-propria' + (presente ? '' : ' sel')}
            title={t('painel.escolherCor')}
            style={presente ? undefined : { background: fundoCss(fundo) }}
          >
            {presente && <IconPlus size={14} stroke={2} />}
            <input
              type="color"
              aria-label={t('painel.escolherCor')}
              value={COR_VALIDA.test(cor) ? cor : '#000000'}
              onChange={(e) => mudar('fundo', comCorEscolhida(fundo, e.target.value))}
            />
          </label>
        </div>
      </Secao>
      <Secao titulo={t('painel.moldura')}>
        <Deslizador rotulo={t('painel.padding')} texto={`${Math.round(visual.padding ?? 0)} px`} valor={visual.padding ?? 0} min={0} max={320} change={(v) => mudar('padding', v)} />
        <Deslizador rotulo={t('painel.cantos')} texto={`${Math.round(visual.raio ?? 0)} px`} valor={visual.raio ?? 0} min={0} max={80} change={(v) => mudar('raio', v)} />
        <DeslizadorPorcento rotulo={t('painel.sombra')} valor={visual.sombra} change={(v) => mudar('sombra', v)} />
        <LinhaChave rotulo={t('painel.bordaClara')} on={!!visual.borda} change={(v) => mudar('borda', v)} />
      </Secao>
      <Secao titulo={t('painel.proporcao')}>
        <Segmentado options={['16:9', '9:16', '1:1', '4:3'].map((p) => ({ value: p, label: p }))} value={visual.proporcao} change={(v) => mudar('proporcao', v)} mono small />
      </Secao>
    </>
  );
}

// What each cursor style looks like on its button.
const ESTILOS = [
  ['padrao', 'painel.cursorPadrao', <path key="p" d="M5 3l11 7.5-5 1.2 3 5.3-2 1-3-5.3L5 16z" fill="currentColor" />],
  ['contorno', 'painel.contorno', <path key="c" d="M5 3l11 7.5-5 1.2 3 5.3-2 1-3-5.3L5 16z" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinejoin="round" />],
  ['ponto', 'painel.ponto', <circle key="d" cx="10" cy="10" r="4.5" fill="currentColor" />],
];

function AbaCursor({ edicao, cursorInfo, onCursor }) {
  const t = usarT();
  if (!(cursorInfo?.formas?.length > 0)) return <p className="pp-vazio cinza">{t('painel.semCursor')}</p>;
  const c = edicao.cursor;
  const mudar = (campo, v) => onCursor?.({ ...c, [campo]: v });
  return (
    <>
      <Secao titulo={t('painel.cursor')}>
        <div className="pp-estilos" role="radiogroup">
          {ESTILOS.map(([id, chave, desenho]) => (
            <button type="button" role="radio" key={id} data-estilo={id} aria-checked={c.estilo === id} className={'pp-estilo' + (c.estilo === id ? ' sel' : '')} onClick={() => mudar('estilo', id)}>
              <svg viewBox="0 0 20 20" width="22" height="22" aria-hidden="true">
                {desenho}
              </svg>
              <span>{t(chave)}</span>
            </button>
          ))}
        </div>
        <Deslizador rotulo={t('painel.tamanho')} texto={textoVezes(c.tamanho ?? 1)} valor={c.tamanho ?? 1} min={0.5} max={3} passo={0.1} change={(v) => mudar('tamanho', v)} />
        <DeslizadorPorcento rotulo={t('painel.suavizacao')} valor={c.suavizacao} change={(v) => mudar('suavizacao', v)} />
      </Secao>
      <Secao>
        <LinhaChave rotulo={t('painel.destaqueClique')} on={!!c.clique} change={(v) => mudar('clique', v)} />
        <Segmentado
          options={[
            { value: 'anel', label: t('painel.anel') },
            { value: 'pulso', label: t('painel.pulso') },
            { value: 'ponto', label: t('painel.ponto') },
          ]}
          value={c.clique_estilo}
          change={(v) => mudar('clique_estilo', v)}
          small
        />
        <Linha rotulo={t('painel.cor')}>
          <span className="pp-cores">
            {CORES_CLIQUE.map((cor) => (
              <button
                type="button"
                key={cor}
                className={'pp-cor' + (mesmaCor(c.clique_cor, cor) ? ' sel' : '')}
                aria-pressed={mesmaCor(c.clique_cor, cor)}
                aria-label={t('painel.corN', { cor })}
                title={t('painel.corN', { cor })}
                style={{ background: cor }}
                onClick={() => mudar('clique_cor', cor)}
              />
            ))}
          </span>
        </Linha>
      </Secao>
      <Secao titulo={t('painel.visibilidade')}>
        <LinhaChave rotulo={t('painel.esconderParado')} on={!!c.esconder_parado} change={(v) => mudar('esconder_parado', v)} />
        <Linha rotulo={t('painel.apos')}>
          <button type="button" className="chip pp-apos mono" title={t('painel.trocarTempo')} disabled={!c.esconder_parado} onClick={() => mudar('apos', proximaEspera(c.apos))}>
            {textoSegundos(c.apos)}
          </button>
        </Linha>
        <LinhaChave rotulo={t('painel.esconderCursor')} on={!!c.esconder} change={(v) => mudar('esconder', v)} />
      </Secao>
    </>
  );
}

const CANTOS = [
  ['sup-esq', '↖', 'painel.supEsq'],
  ['sup-dir', '↗', 'painel.supDir'],
  ['inf-esq', '↙', 'painel.infEsq'],
  ['inf-dir', '↘', 'painel.infDir'],
];

function AbaCamera({ gravacao, edicao, onWebcam }) {
  const t = usarT();
  if (!gravacao?.webcam) return <p className="pp-vazio cinza">{t('painel.semWebcam')}</p>;
  const w = edicao.webcam;
  const mudar = (campo, v) => onWebcam?.({ ...w, [campo]: v });
  const ocultos = w.ocultos ?? [];
  return (
    <>
      <Secao>
        <LinhaChave rotulo={t('painel.webcam')} label={t('painel.mostrarWebcam')} on={!w.esconder} change={(on) => mudar('esconder', !on)} />
        <Segmentado
          options={[
            { value: 'circulo', label: t('painel.circulo') },
            { value: 'quadrado', label: t('painel.quadrado') },
          ]}
          value={w.forma}
          change={(v) => mudar('forma', v)}
          small
        />
        <DeslizadorPorcento rotulo={t('painel.tamanho')} valor={w.tamanho} min={10} max={50} change={(v) => mudar('tamanho', v)} />
      </Secao>
      <Secao titulo={t('painel.posicao')} extra={<span className="cinza pp-legenda">{t(w.posicao === 'livre' ? 'painel.livre' : 'painel.canto')}</span>}>
        <div className="pp-cantos">
          {CANTOS.map(([id, seta, chave]) => (
            <button
              type="button"
              key={id}
              data-posicao={id}
              className={'pp-canto' + (w.posicao === id ? ' sel' : '')}
              aria-pressed={w.posicao === id}
              aria-label={t(chave)}
              title={t(chave)}
              onClick={() => mudar('posicao', id)}
            >
              {seta}
            </button>
          ))}
        </div>
        <p className="pp-dica cinza">{t('painel.arrasteLivre')}</p>
      </Secao>
      <Secao>
        <LinhaChave rotulo={t('painel.bordaClara')} on={!!w.borda} change={(v) => mudar('borda', v)} />
        <LinhaChave rotulo={t('painel.sombra')} on={!!w.sombra} change={(v) => mudar('sombra', v)} />
        <LinhaChave rotulo={t('painel.espelhar')} on={!!w.espelhar} change={(v) => mudar('espelhar', v)} />
      </Secao>
      <Secao titulo={t('painel.trechosSemWebcam')}>
        {ocultos.length === 0 ? (
          <p className="pp-dica cinza">{t('painel.trechosDica')}</p>
        ) : (
          <ul className="pp-ocultos">
            {ocultos.map(([a, b], i) => (
              <li key={i}>
                <span className="mono">{`${formatarTempo(a)} – ${formatarTempo(b)}`}</span>
                <button type="button" className="botao-icone" title={t('painel.mostrarDeNovo')} aria-label={t('painel.mostrarDeNovo')} onClick={() => onWebcam?.(semOculto(w, i))}>
                  <IconX size={14} stroke={1.75} />
                </button>
              </li>
            ))}
          </ul>
        )}
      </Secao>
    </>
  );
}

function AbaAudio({ gravacao, edicao, onAjuste, onFade }) {
  const t = usarT();
  const trilhas = trilhasGravadas(gravacao);
  if (trilhas.length === 0) return <p className="pp-vazio cinza">{t('editor.semAudio')}</p>;
  const fade = (campo, rotulo) => (
    <Deslizador rotulo={t(rotulo)} texto={textoSegundos(edicao[campo] ?? 0)} valor={edicao[campo] ?? 0} min={0} max={3} passo={0.1} change={(v) => onFade?.({ [campo]: v })} />
  );
  return (
    <>
      {trilhas.map((k) => (
        <SecaoTrilha key={k} trilha={k} ajuste={edicao[k]} onAjuste={onAjuste} />
      ))}
      <Secao titulo={t('editor.fades')} className="pp-fades">
        {fade('fade_entrada', 'editor.entrada')}
        {fade('fade_saida', 'editor.saida')}
      </Secao>
    </>
  );
}
