// Opens the preferences and the shortcut sheet (at most one), and the about
// window, on "nodi:modal" and the keyboard.
import { useCallback, useEffect, useState } from 'react';
import { invoke } from '../ponte.js';
import { DialogoPreferencias } from '../preferencias/DialogoPreferencias.jsx';
import { DialogoAtalhos } from '../preferencias/DialogoAtalhos.jsx';

export function abrirModal(qual) {
  window.dispatchEvent(new CustomEvent('nodi:modal', { detail: qual }));
}

export function ModaisApp() {
  const [aberto, setAberto] = useState(null);
  const fechar = useCallback(() => setAberto(null), []);
  useEffect(() => {
    const aoModal = (e) => {
      if (e.detail === 'sobre') invoke('abrir_sobre').catch((err) => console.warn('abrir_sobre:', err));
      else if (e.detail === 'preferencias' || e.detail === 'atalhos') setAberto(e.detail);
    };
    const tecla = (e) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      if (e.key === ',') {
        e.preventDefault();
        setAberto('preferencias');
      } else if (e.key === '/' || e.key === ';') {
        e.preventDefault();
        setAberto('atalhos');
      }
    };
    window.addEventListener('nodi:modal', aoModal);
    window.addEventListener('keydown', tecla);
    return () => {
      window.removeEventListener('nodi:modal', aoModal);
      window.removeEventListener('keydown', tecla);
    };
  }, []);
  if (aberto === 'preferencias') return <DialogoPreferencias onFechar={fechar} />;
  if (aberto === 'atalhos') return <DialogoAtalhos onFechar={fechar} />;
  return null;
}
