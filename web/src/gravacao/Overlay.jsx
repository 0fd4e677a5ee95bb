// The overlay window: draws whatever mode the back end last sent (region
// selector, countdown, recording frame, or nothing).
import { useEffect, useRef, useState } from 'react';
import { IconMicrophone, IconMicrophoneOff, IconVideoOff, IconVolume, IconVolumeOff, IconX } from '@tabler/icons-react';
import { listen } from '../ponte.js';
import { cancelarSelecao, comecar, configLer, configSalvar, descartar, gravar, overlayModo } from '../comandos.js';
import { usarT, tRico } from '../i18n/usarT.js';
import { ALCAS, PRESETS, aplicarPreset, arrastar, criarContagem, digitar, fisico, inicial, presetMarcado, topoFerramentas } from './overlay/geometria.js';
import { aoPintarVisivel } from './visivel.js';
import './gravacao.css';

const razao = () => globalThis.devicePixelRatio || 1;
const nada = () => {};

// Shows the region's size; while focused it keeps what is being typed.
function CampoTamanho({ rotulo, valor, mudar }) {
  const [texto, setTexto] = useState(null);
  return (
    <input
      className="ov-campo mono"
      aria-label={rotulo}
      value={texto ?? String(valor)}
      onFocus={() => setTexto(String(valor))}
      onBlur={() => setTexto(null)}
      onChange={(e) => {
        setTexto(e.target.value);
        mudar(e.target.value);
      }}
    />
  );
}

function SelecaoRegiao({ modo }) {
  const t = usarT();
  const r = razao();
  const W = window.innerWidth;
  const H = window.innerHeight;
  const [estado, setEstado] = useState(() => inicial(modo.inicial, W, H, r));
  const [config, setConfig] = useState(null);
  const arraste = useRef(null);
  const { ret, k } = estado;
  const atual = useRef(estado);
  atual.current = estado;

  useEffect(() => {
    configLer().then(setConfig, nada);
  }, []);

  const gravarAgora = () => {
    const ret = atual.current.ret;
    if (!ret) return;
    gravar({ tipo: 'regiao', monitor: modo.monitor?.id, ...fisico(ret, razao()) }).catch(nada);
  };

  useEffect(() => {
    const tecla = (e) => {
      const emCampo = e.target instanceof Element && e.target.closest('input, textarea');
      if (e.key === 'Escape') {
        e.preventDefault();
        cancelarSelecao().catch(nada);
      } else if (e.key === 'Enter' && !emCampo) {
        e.preventDefault();
        gravarAgora();
      }
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  });

  const pressionar = (e) => {
    if (e.button !== 0) return;
    const alvo = e.target instanceof Element ? e.target : null;
    if (alvo?.closest('.ov-ferramentas')) return;
    const alca = alvo?.dataset.alca;
    let tipo = 'novo';
    if (alca) tipo = 'alca';
    else if (alvo?.closest('.ov-ret')) tipo = 'mover';
    arraste.current = { tipo, alca, x0: e.clientX, y0: e.clientY, ini: ret };
    if (tipo === 'novo') setEstado((s) => ({ ...s, ret: null }));
    e.currentTarget.setPointerCapture(e.pointerId);
    e.preventDefault();
  };
  const mover = (e) => {
    const a = arraste.current;
    if (!a) return;
    const novo = arrastar(a, e.clientX, e.clientY, e.shiftKey, atual.current.k, window.innerWidth, window.innerHeight, razao());
    if (novo || a.tipo === 'novo') setEstado((s) => ({ ...s, ret: novo }));
  };
  const soltar = () => {
    arraste.current = null;
  };

  const escolherPreset = (p) => setEstado((s) => ({ k: p.k, ret: p.k ? aplicarPreset(s.ret, p.k, window.innerWidth, window.innerHeight, razao()) : s.ret }));
  const digitado = (campo, texto) => {
    const novo = digitar(atual.current.ret, campo, texto, atual.current.k, window.innerWidth, window.innerHeight, razao());
    if (novo) setEstado((s) => ({ ...s, ret: novo }));
  };
  const alternar = (campo) => {
    if (!config) return;
    const novo = { ...config, [campo]: { ...config[campo], ativo: !config[campo]?.ativo } };
    setConfig(novo);
    configSalvar(novo).catch(nada);
  };

  const f = ret ? fisico(ret, r) : null;
  const presetAtual = presetMarcado(k);
  const micOn = !!config?.microfone?.ativo;
  const somOn = !!config?.sistema?.ativo;
  const b = (txt) => <b>{txt}</b>;
  return (
    <div className={'ov-selecao' + (ret ? '' : ' escuro')} onPointerDown={pressionar} onPointerMove={mover} onPointerUp={soltar} onPointerCancel={soltar}>
      <div className="ov-dica">
        <span>{t('gravacao.arraste')}</span>
        <span>{tRico('gravacao.mantemProporcao', { tecla: b('Shift') })}</span>
        <span>{tRico('gravacao.grava', { tecla: b('Enter') })}</span>
        <span>{tRico('gravacao.cancela', { tecla: b('Esc') })}</span>
      </div>
      {ret && (
        <>
          <div className="ov-ret" style={{ left: ret.x, top: ret.y, width: ret.w, height: ret.h }}>
            <div className="ov-terco v1" />
            <div className="ov-terco v2" />
            <div className="ov-terco h1" />
            <div className="ov-terco h2" />
            {ALCAS.map((a) => (
              <div key={a} className={'ov-alca ' + a} data-alca={a} />
            ))}
            <div className="ov-tamanho mono">
              <span className="ov-chip">
                {f.largura} × {f.altura}
              </span>
              <span className="ov-pos">
                x {f.x} · y {f.y}
              </span>
            </div>
          </div>
          <div className="ov-ferramentas" style={{ left: ret.x + ret.w / 2, top: topoFerramentas(ret, H) }}>
            <div className="ov-presets" role="radiogroup">
              {PRESETS.map((p) => (
                <button type="button" role="radio" key={p.id} aria-checked={p === presetAtual} className={p === presetAtual ? 'sel' : ''} onClick={() => escolherPreset(p)}>
                  {p.id === 'livre' ? t('gravacao.livre') : p.id}
                </button>
              ))}
            </div>
            <CampoTamanho rotulo={t('gravacao.largura')} valor={f.largura} mudar={(v) => digitado('largura', v)} />
            <span className="ov-vezes">×</span>
            <CampoTamanho rotulo={t('gravacao.altura')} valor={f.altura} mudar={(v) => digitado('altura', v)} />
            <div className="ov-divisor" />
            <button type="button" className={'ov-botao' + (micOn ? '' : ' off')} title={t('gravacao.microfone')} onClick={() => alternar('microfone')}>
              {micOn ? <IconMicrophone size={16} /> : <IconMicrophoneOff size={16} />}
            </button>
            <button type="button" className="ov-botao off" title={t('gravacao.webcamEmBreve')} disabled>
              <IconVideoOff size={16} />
            </button>
            <button type="button" className={'ov-botao' + (somOn ? '' : ' off')} title={t('gravacao.somSistema')} onClick={() => alternar('sistema')}>
              {somOn ? <IconVolume size={16} /> : <IconVolumeOff size={16} />}
            </button>
            <button type="button" className="ov-gravar" onClick={gravarAgora}>
              <span className="ov-ponto" />
              {t('gravacao.gravar')}
            </button>
            <button type="button" className="ov-botao off" title={t('gravacao.cancelar')} onClick={() => cancelarSelecao().catch(nada)}>
              <IconX size={16} />
            </button>
          </div>
        </>
      )}
    </div>
  );
}

const CIRCUNFERENCIA = 2 * Math.PI * 83;

function ContagemRegressiva({ modo }) {
  const t = usarT();
  const [resta, setResta] = useState(modo.segundos);
  const [visto, setVisto] = useState(false);
  useEffect(() => {
    const c = criarContagem(modo.segundos, {
      comecar: () => comecar().catch(nada),
      descartar: () => descartar().catch(nada),
      aoMudar: setResta,
      visivel: false,
    });
    // The window may still be mapping: the first second counts from the
    // first paint on screen.
    const parar = aoPintarVisivel(() => {
      parar?.();
      c.mostrado();
      setVisto(true);
    });
    const tecla = (e) => {
      if (e.key === ' ' || e.code === 'Space') {
        e.preventDefault();
        c.espaco();
      } else if (e.key === 'Escape') {
        e.preventDefault();
        c.escape();
      }
    };
    window.addEventListener('keydown', tecla);
    return () => {
      window.removeEventListener('keydown', tecla);
      parar();
      c.parar();
    };
  }, [modo]);
  const r = razao();
  const reg = modo.regiao;
  const mostrado = Math.max(resta, 1);
  const sequencia = [];
  for (let n = modo.segundos; n >= 1; n--) sequencia.push(n);
  return (
    <div className={'ov-contagem' + (reg ? '' : ' escuro')}>
      {reg && <div className="ov-area" style={{ left: reg[0] / r, top: reg[1] / r, width: reg[2] / r, height: reg[3] / r }} />}
      <div className="ov-centro">
        <div className="ov-anel">
          <svg viewBox="0 0 176 176" width="176" height="176">
            <circle cx="88" cy="88" r="83" className="ov-disco" />
            <circle
              key={`${mostrado}-${visto}`}
              cx="88"
              cy="88"
              r="83"
              className="ov-arco"
              strokeDasharray={CIRCUNFERENCIA}
              style={{ '--circ': CIRCUNFERENCIA }}
              transform="rotate(-90 88 88)"
            />
          </svg>
          <div className="ov-numero" data-numero={mostrado}>
            {mostrado}
          </div>
        </div>
        <div className="ov-sequencia mono">
          {sequencia.map((n) => (
            <span key={n} className={n === mostrado ? 'atual' : ''}>
              {n}
            </span>
          ))}
        </div>
        <div className="ov-dica estatica">
          <span>{tRico('gravacao.comecaAgora', { tecla: <b>{t('tecla.espaco')}</b> })}</span>
          <span>{tRico('gravacao.cancela', { tecla: <b>Esc</b> })}</span>
        </div>
      </div>
    </div>
  );
}

function MolduraGravacao({ regiao }) {
  const r = razao();
  return <div className="ov-moldura" style={{ left: regiao[0] / r, top: regiao[1] / r, width: regiao[2] / r, height: regiao[3] / r }} />;
}

export default function Overlay() {
  // Every event remounts the selector and the countdown, even with equal data.
  const [atual, setAtual] = useState({ modo: { modo: 'oculto' }, geracao: 0 });
  useEffect(() => {
    let vivo = true;
    let recebeu = false;
    const parar = listen('overlay-modo', (modo) => {
      recebeu = true;
      setAtual((a) => ({ modo: modo ?? { modo: 'oculto' }, geracao: a.geracao + 1 }));
    });
    overlayModo()
      .then((modo) => vivo && !recebeu && setAtual((a) => ({ modo: modo ?? { modo: 'oculto' }, geracao: a.geracao + 1 })))
      .catch(nada);
    return () => {
      vivo = false;
      parar();
    };
  }, []);
  const { modo, geracao } = atual;
  let conteudo = null;
  if (modo.modo === 'regiao') conteudo = <SelecaoRegiao key={geracao} modo={modo} />;
  else if (modo.modo === 'contagem') conteudo = <ContagemRegressiva key={geracao} modo={modo} />;
  else if (modo.modo === 'moldura' && modo.regiao) conteudo = <MolduraGravacao regiao={modo.regiao} />;
  return (
    <div className="pagina-gravacao" data-pagina="overlay" data-modo={modo.modo}>
      {conteudo}
    </div>
  );
}
