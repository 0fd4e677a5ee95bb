// The floating bar during a recording: time, microphone level, pause,
// stop, discard and the drawing layer's switch and toolbar.
import { useEffect, useRef, useState } from 'react';
import {
  IconArrowUpRight,
  IconEraser,
  IconGripVertical,
  IconHighlight,
  IconMicrophone,
  IconMicrophoneOff,
  IconPencil,
  IconPlayerPause,
  IconPlayerPlay,
  IconSquare,
  IconTrash,
} from '@tabler/icons-react';
import { emit, invoke, listen } from '../ponte.js';
import { assinarNiveis, descartar, faseAtual, parar, pausar, retomar } from '../comandos.js';
import { decorrido, nivel } from '../formatos.js';
import { tratarArraste } from '../janela.js';
import { usarT } from '../i18n/usarT.js';
import { Tecla } from '../tema/controles.jsx';
import { CORES, FERRAMENTAS, FERRAMENTA_INICIAL, escolher, segurar } from './barra/barra.js';
import { aoPintarVisivel, usarVisivel } from './visivel.js';
import './gravacao.css';

const ICONES = { caneta: IconPencil, marca: IconHighlight, seta: IconArrowUpRight, retangulo: IconSquare, borracha: IconEraser };
const DICAS = { caneta: 'gravacao.caneta', marca: 'gravacao.marcaTexto', seta: 'gravacao.seta', retangulo: 'gravacao.retangulo', borracha: 'gravacao.borracha' };
const nada = () => {};

// Double clicks are the time block's own (they fold the bar), never the
// window's maximise.
const arrasteBarra = (e) => e.detail < 2 && tratarArraste(e);

export default function Barra() {
  const t = usarT();
  const [fase, setFase] = useState('ocioso');
  const [compacta, setCompacta] = useState(false);
  const [confirmar, setConfirmar] = useState(false);
  const [desenhoAtivo, setDesenhoAtivo] = useState(false);
  const [ferramenta, setFerramenta] = useState(FERRAMENTA_INICIAL);
  const tempo = useRef(null);
  const medidor = useRef(null);
  const compactaRef = useRef(compacta);
  compactaRef.current = compacta;
  const visivel = usarVisivel();
  const mic = useRef(0);

  useEffect(() => {
    let recebeu = false;
    const p1 = listen('gravacao-fase', (f) => {
      recebeu = true;
      setFase(f);
    });
    const p2 = listen('desenho-ativo', (a) => setDesenhoAtivo(!!a));
    faseAtual()
      .then((f) => !recebeu && setFase(f))
      .catch(nada);
    return () => {
      p1();
      p2();
    };
  }, []);

  // The back end keeps the window invisible until it has painted.
  useEffect(() => aoPintarVisivel(() => invoke('janela_pronta').catch(nada)), []);

  useEffect(() => {
    emit('desenho-ferramenta', ferramenta, 'desenho').catch(nada);
  }, [ferramenta, desenhoAtivo]);

  useEffect(() => {
    if (!visivel) return;
    return assinarNiveis((s) => {
      if (!s) return;
      if (tempo.current) tempo.current.textContent = decorrido(s.tempo ?? 0, !compactaRef.current);
      mic.current = segurar(nivel(s.microfone), mic.current, 0.8);
      medidor.current?.style.setProperty('--n', mic.current.toFixed(3));
    });
  }, [visivel]);

  useEffect(() => {
    if (!confirmar) return;
    const id = setTimeout(() => setConfirmar(false), 3000);
    return () => clearTimeout(id);
  }, [confirmar]);

  const pausado = fase === 'pausado';
  const salvando = fase === 'salvando';
  const alternarCompacta = (e) => {
    e.stopPropagation();
    setCompacta((c) => !c);
  };
  const ponto = <span className={'barra-ponto' + (pausado ? ' pausado' : '')} />;

  if (compacta) {
    return (
      <div className="barra-raiz" data-pagina="barra" data-fase={fase}>
        <div className="barra compacta" data-regiao-arraste title={t('gravacao.duploExpande')} onMouseDown={arrasteBarra} onDoubleClick={alternarCompacta}>
          {ponto}
          <span ref={tempo} className="barra-tempo mono pequeno" data-regiao-arraste>
            00:00
          </span>
          <button type="button" className="barra-parar redondo" title={t('gravacao.parar')} disabled={salvando} onClick={() => parar().catch(nada)}>
            <span />
          </button>
        </div>
      </div>
    );
  }

  return (
    <div className="barra-raiz" data-pagina="barra" data-fase={fase}>
      {desenhoAtivo && (
        <div className="barra barra-ferramentas">
          {FERRAMENTAS.map((f) => {
            const Icone = ICONES[f];
            return (
              <button
                type="button"
                key={f}
                className={'barra-ferramenta' + (ferramenta.ferramenta === f ? ' sel' : '')}
                title={t(DICAS[f])}
                aria-pressed={ferramenta.ferramenta === f}
                data-ferramenta={f}
                onClick={() => setFerramenta((a) => escolher(a, { ferramenta: f }))}
              >
                <Icone size={16} />
              </button>
            );
          })}
          <div className="barra-divisor" />
          <div className="barra-cores">
            {CORES.map((c) => (
              <button
                type="button"
                key={c}
                className={'barra-cor' + (ferramenta.cor === c ? ' sel' : '')}
                style={{ background: c }}
                aria-label={t('gravacao.cor', { cor: c })}
                onClick={() => setFerramenta((a) => escolher(a, { cor: c }))}
              />
            ))}
          </div>
          <div className="barra-divisor" />
          <button type="button" className="barra-limpar" onClick={() => emit('desenho-limpar', null, 'desenho').catch(nada)}>
            {t('gravacao.limpar')} <Tecla>Ctrl D</Tecla>
          </button>
        </div>
      )}
      <div className="barra" data-regiao-arraste onMouseDown={arrasteBarra}>
        <IconGripVertical size={15} className="barra-pega" data-regiao-arraste />
        <div className="barra-bloco-tempo" data-regiao-arraste title={t('gravacao.duploCompacta')} onDoubleClick={alternarCompacta}>
          {pausado ? <span className="barra-pausa" data-regiao-arraste /> : ponto}
          <span ref={tempo} className={'barra-tempo mono' + (pausado ? ' cinza' : '')} data-regiao-arraste>
            00:00.00
          </span>
          {pausado && <span className="barra-selo">{t('gravacao.pausado')}</span>}
          {salvando && <span className="barra-selo">{t('gravacao.salvando')}</span>}
        </div>
        <div className="barra-divisor" />
        <div className="barra-mic" title={t('gravacao.microfone')} data-regiao-arraste>
          {pausado ? (
            <IconMicrophoneOff size={16} className="cinza" />
          ) : (
            <>
              <IconMicrophone size={16} />
              <div ref={medidor} className="barra-nivel" style={{ '--n': mic.current.toFixed(3) }}>
                <i />
                <i />
                <i />
                <i />
              </div>
            </>
          )}
        </div>
        <button
          type="button"
          className={'barra-desenho' + (desenhoAtivo ? ' on' : '')}
          title={t(desenhoAtivo ? 'gravacao.pararDesenho' : 'gravacao.desenhar')}
          disabled={salvando}
          onClick={() => invoke('modo_desenho', { ativo: !desenhoAtivo }).catch(nada)}
        >
          <IconPencil size={16} />
        </button>
        <div className="barra-divisor" />
        {pausado ? (
          <button type="button" className="barra-retomar" title={t('gravacao.retomarAtalho')} onClick={() => retomar().catch(nada)}>
            <IconPlayerPlay size={14} />
            {t('gravacao.retomar')}
          </button>
        ) : (
          <button type="button" className="barra-botao barra-pausar" title={t('gravacao.pausar')} disabled={salvando} onClick={() => pausar().catch(nada)}>
            <IconPlayerPause size={16} />
          </button>
        )}
        <button type="button" className="barra-parar" title={t('gravacao.parar')} disabled={salvando} onClick={() => parar().catch(nada)}>
          <span />
        </button>
        {confirmar ? (
          <button type="button" className="barra-confirmar" onClick={() => descartar().catch(nada)}>
            {t('gravacao.descartarConfirma')}
          </button>
        ) : (
          <button type="button" className="barra-botao barra-descartar" title={t('gravacao.descartar')} disabled={salvando} onClick={() => setConfirmar(true)}>
            <IconTrash size={16} />
          </button>
        )}
      </div>
    </div>
  );
}
