// The frame that dialogs are built from, its rows and the loading screen.
import { useEffect } from 'react';
import { IconX } from '@tabler/icons-react';
import { usarT } from '../i18n/usarT.js';
import { tratarArraste } from '../janela.js';

export function Modal({ icon, title, close, children, footer, width = 460, windowMode = false }) {
  const t = usarT();
  useEffect(() => {
    const tecla = (e) => {
      if (e.key === 'Escape') close();
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, [close]);
  const arraste = windowMode ? { 'data-regiao-arraste': '', onMouseDown: tratarArraste } : {};
  const cartao = (
    <div role="dialog" aria-label={title} className={'md-cartao' + (windowMode ? ' md-janela' : '')} style={windowMode ? undefined : { width }}>
      <div className="md-cabeca" {...arraste}>
        {icon}
        <div className="md-titulo">{title}</div>
        <button type="button" className="botao-icone md-fechar" aria-label={t('comum.fechar')} title={t('comum.fechar')} onClick={close}>
          <IconX size={16} />
        </button>
      </div>
      <div className="md-corpo">{children}</div>
      {footer && <div className="md-rodape">{footer}</div>}
    </div>
  );
  if (windowMode) return cartao;
  return (
    <div
      className="md-fundo"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close();
      }}
    >
      {cartao}
    </div>
  );
}

export function LinhaDialogo({ label, hint, children }) {
  return (
    <div className="md-linha">
      <div className="md-linha-texto">
        <div>{label}</div>
        {hint && <div className="md-dica">{hint}</div>}
      </div>
      <div className="md-botoes">{children}</div>
    </div>
  );
}

export function TelaCarregando({ texto, sobre }) {
  const t = usarT();
  return (
    <div className={'tela-carregando' + (sobre ? ' sobre' : '')} role="status" aria-live="polite">
      <div className="spinner" style={{ width: 20, height: 20 }} />
      <div className="cinza">{texto ?? t('inicio.abrindo')}</div>
    </div>
  );
}
