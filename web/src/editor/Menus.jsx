// The editor's menu bar in the title bar: a click opens a menu, hovering
// another title while one is open switches to it, a press outside, Escape
// or the window losing focus closes it.
import { useEffect, useRef, useState } from 'react';
import { IconChevronRight } from '@tabler/icons-react';

function Item({ item, fechar }) {
  const [sub, setSub] = useState(false);
  if (item.separador) return <div className="ctx-sep" />;
  const desligado = item.disabled || (item.sub && item.sub.length === 0);
  return (
    <div className="ed-menu-linha" onMouseEnter={() => setSub(true)} onMouseLeave={() => setSub(false)}>
      <button
        type="button"
        role="menuitem"
        aria-disabled={desligado || undefined}
        className={'ctx-item' + (desligado ? ' off' : '')}
        onClick={() => {
          if (desligado || item.sub) return;
          fechar();
          item.action?.();
        }}
      >
        <span className="ctx-icone">{item.icon}</span>
        <span className="ctx-rotulo">{item.label}</span>
        {item.shortcut && <span className="ctx-atalho">{item.shortcut}</span>}
        {item.sub && <IconChevronRight size={13} stroke={1.75} />}
      </button>
      {item.sub && sub && !desligado && (
        <div className="ctx ed-submenu" role="menu">
          {item.sub.map((s, i) => (
            <Item key={i} item={s} fechar={fechar} />
          ))}
        </div>
      )}
    </div>
  );
}

export function BarraMenus({ menus }) {
  const [aberto, setAberto] = useState(null);
  const ref = useRef(null);
  useEffect(() => {
    if (aberto === null) return;
    const fechar = () => setAberto(null);
    const fora = (e) => !ref.current?.contains(e.target) && fechar();
    const tecla = (e) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      // The title clicked to open the menu would keep its focus ring.
      if (ref.current?.contains(document.activeElement)) document.activeElement.blur();
      fechar();
    };
    window.addEventListener('mousedown', fora, true);
    window.addEventListener('keydown', tecla, true);
    window.addEventListener('blur', fechar);
    return () => {
      window.removeEventListener('mousedown', fora, true);
      window.removeEventListener('keydown', tecla, true);
      window.removeEventListener('blur', fechar);
    };
  }, [aberto]);
  return (
    <nav className="ed-menus" ref={ref} onMouseDown={(e) => e.stopPropagation()}>
      {menus.map((m, i) => (
        <div key={m.titulo} className="ed-menu">
          <button
            type="button"
            className={'ed-menu-titulo' + (aberto === i ? ' on' : '')}
            onClick={() => setAberto(aberto === i ? null : i)}
            onMouseEnter={() => aberto !== null && setAberto(i)}
          >
            {m.titulo}
          </button>
          {aberto === i && (
            <div className="ctx ed-menu-lista" role="menu">
              {m.itens.map((it, k) => (
                <Item key={k} item={it} fechar={() => setAberto(null)} />
              ))}
            </div>
          )}
        </div>
      ))}
    </nav>
  );
}
