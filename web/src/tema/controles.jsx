// The small controls every page builds with.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { IconCheck, IconChevronDown } from '@tabler/icons-react';
import { dentroDaJanela, posicaoLista } from './posicao.js';

export function Interruptor({ on, change, disabled, label }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={!!on}
      aria-label={label}
      disabled={disabled}
      className={'switch' + (on ? ' on' : '')}
      onClick={() => change?.(!on)}
    />
  );
}

export function Segmentado({ options, value, change, mono, small }) {
  return (
    <div role="radiogroup" className={'segmentado' + (mono ? ' mono' : '') + (small ? ' pequeno' : '')}>
      {options.map((o) => (
        <button
          type="button"
          role="radio"
          key={String(o.value)}
          aria-checked={o.value === value}
          className={o.value === value ? 'sel' : ''}
          onClick={() => change?.(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

export function Tecla({ children }) {
  return <kbd className="tecla">{children}</kbd>;
}

export function Medidor({ medidorRef, off }) {
  return <div ref={medidorRef} className={'medidor' + (off ? ' desligado' : '')} />;
}

export function Selecao({ options, value, change, title, icon }) {
  const [aberta, setAberta] = useState(false);
  const botao = useRef(null);
  const lista = useRef(null);
  const [pos, setPos] = useState(null);
  const escolhida = options.find((o) => o.value === value);

  useLayoutEffect(() => {
    if (!aberta) return setPos(null);
    const b = botao.current.getBoundingClientRect();
    setPos(posicaoLista(b, lista.current.offsetHeight, window.innerHeight));
  }, [aberta, options.length]);

  useEffect(() => {
    if (!aberta) return;
    const fora = (e) => {
      if (!botao.current?.contains(e.target) && !lista.current?.contains(e.target)) setAberta(false);
    };
    // Escape is the list's alone: caught first and stopped, so the dialog
    // holding the drop-down stays open with its edits.
    const tecla = (e) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      setAberta(false);
    };
    const rolar = (e) => !lista.current?.contains(e.target) && setAberta(false);
    const fechar = () => setAberta(false);
    document.addEventListener('mousedown', fora, true);
    window.addEventListener('keydown', tecla, true);
    document.addEventListener('scroll', rolar, true);
    window.addEventListener('resize', fechar);
    return () => {
      document.removeEventListener('mousedown', fora, true);
      window.removeEventListener('keydown', tecla, true);
      document.removeEventListener('scroll', rolar, true);
      window.removeEventListener('resize', fechar);
    };
  }, [aberta]);

  return (
    <div className="selecao">
      <button type="button" ref={botao} className="selecao-botao" aria-haspopup="listbox" aria-expanded={aberta} onClick={() => setAberta((a) => !a)}>
        {icon ?? escolhida?.icon}
        <span className="selecao-valor">{escolhida ? escolhida.label : '—'}</span>
        <IconChevronDown size={14} className="selecao-seta" />
      </button>
      {aberta &&
        createPortal(
          <div ref={lista} role="listbox" className={'selecao-lista' + (pos ? ' posta' : '')} style={pos ?? undefined}>
            {title && <div className="selecao-titulo rotulo-secao">{title}</div>}
            {options.map((o) => (
              <button
                type="button"
                role="option"
                key={String(o.value)}
                aria-selected={o.value === value}
                className="selecao-item"
                onClick={() => {
                  setAberta(false);
                  change?.(o.value);
                }}
              >
                <IconCheck size={14} style={{ opacity: o.value === value ? 1 : 0 }} />
                {o.icon}
                <span className="selecao-item-rotulo">{o.label}</span>
                {o.meta && <span className="selecao-meta">{o.meta}</span>}
              </button>
            ))}
          </div>,
          document.body,
        )}
    </div>
  );
}

export function Bandeira({ idioma }) {
  const props = { className: 'bandeira', viewBox: '0 0 20 14', width: 20, height: 14, 'aria-hidden': true };
  if (idioma === 'pt-BR')
    return (
      <svg {...props}>
        <rect width="20" height="14" fill="#009c3b" />
        <polygon points="10,1.7 18.2,7 10,12.3 1.8,7" fill="#ffdf00" />
        <circle cx="10" cy="7" r="3" fill="#002776" />
      </svg>
    );
  if (idioma === 'en')
    return (
      <svg {...props}>
        <rect width="20" height="14" fill="#f4f5f7" />
        {[0, 4, 8, 12].map((y) => (
          <rect key={y} y={y} width="20" height="2" fill="#b22234" />
        ))}
        <rect width="9" height="8" fill="#3c3b6e" />
      </svg>
    );
  if (idioma === 'es')
    return (
      <svg {...props}>
        <rect width="20" height="14" fill="#aa151b" />
        <rect y="3.5" width="20" height="7" fill="#f1bf00" />
      </svg>
    );
  return (
    <svg {...props} className="bandeira bandeira-globo">
      <circle cx="10" cy="7" r="5.4" />
      <ellipse cx="10" cy="7" rx="2.4" ry="5.4" />
      <line x1="4.6" y1="7" x2="15.4" y2="7" />
    </svg>
  );
}

export function MenuContexto({ x, y, items, close, width = 236, keepFocus }) {
  const ref = useRef(null);
  const [pos, setPos] = useState({ left: x, top: y });
  useLayoutEffect(() => {
    const r = ref.current.getBoundingClientRect();
    setPos(dentroDaJanela(x, y, r.width, r.height, window.innerWidth, window.innerHeight));
  }, [x, y]);
  useEffect(() => {
    const fora = (e) => !ref.current?.contains(e.target) && close();
    const tecla = (e) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      close();
    };
    window.addEventListener('mousedown', fora, true);
    window.addEventListener('keydown', tecla, true);
    window.addEventListener('blur', close);
    return () => {
      window.removeEventListener('mousedown', fora, true);
      window.removeEventListener('keydown', tecla, true);
      window.removeEventListener('blur', close);
    };
  }, [close]);
  return createPortal(
    <div
      ref={ref}
      role="menu"
      className="ctx"
      style={{ ...pos, width }}
      onContextMenu={(e) => e.preventDefault()}
      onMouseDown={keepFocus ? (e) => e.preventDefault() : undefined}
    >
      {items.map((it, i) =>
        it.separador ? (
          <div key={i} className="ctx-sep" />
        ) : (
          <button
            type="button"
            role="menuitem"
            key={i}
            aria-disabled={it.disabled || undefined}
            className={'ctx-item' + (it.disabled ? ' off' : '') + (it.destructive ? ' perigo' : '')}
            onClick={() => {
              if (it.disabled) return;
              close();
              it.action?.();
            }}
          >
            <span className="ctx-icone">{it.icon}</span>
            <span className="ctx-rotulo">{it.label}</span>
            {it.shortcut && <span className="ctx-atalho">{it.shortcut}</span>}
          </button>
        ),
      )}
    </div>,
    document.body,
  );
}

// A labelled slider: the label on the left, the value text in the
// monospaced face on the right, the range below. Every input passes the number on.
export function Deslizador({ rotulo, texto, valor, min, max, passo = 1, change, disabled, label }) {
  return (
    <label className="deslizador">
      <span className="deslizador-linha">
        <span className="deslizador-rotulo">{rotulo}</span>
        <span className="deslizador-valor mono">{texto}</span>
      </span>
      <input
        type="range"
        min={min}
        max={max}
        step={passo}
        value={valor}
        disabled={disabled}
        aria-label={label ?? (typeof rotulo === 'string' ? rotulo : undefined)}
        onChange={(e) => change?.(Number(e.target.value))}
      />
    </label>
  );
}
