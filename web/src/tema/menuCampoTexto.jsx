// The main window's own context menu for text fields and selected text.
import { useCallback, useEffect, useState } from 'react';
import { IconArrowBackUp, IconArrowForwardUp, IconClipboard, IconCopy, IconCut, IconSelectAll } from '@tabler/icons-react';
import { MenuContexto } from './controles.jsx';
import { usarT } from '../i18n/usarT.js';
import { escreverTexto, lerTexto } from '../comandos.js';

const TIPOS_TEXTO = new Set(['text', 'search', 'url', 'email', 'tel', 'password', 'number', '']);

export function campoDeTexto(alvo) {
  const campo = alvo?.closest?.('input, textarea');
  if (!campo) return null;
  if (campo.tagName === 'TEXTAREA') return campo;
  return TIPOS_TEXTO.has((campo.getAttribute('type') ?? '').toLowerCase()) ? campo : null;
}

function selecao(campo) {
  try {
    return { ini: campo.selectionStart, fim: campo.selectionEnd };
  } catch {
    return { ini: null, fim: null };
  }
}

export function MenuCampoTexto() {
  const t = usarT();
  const [menu, setMenu] = useState(null);
  const fechar = useCallback(() => setMenu(null), []);

  useEffect(() => {
    const aoMenu = (e) => {
      if (e.target instanceof Element && e.target.closest('[data-own-menu]')) return;
      const campo = campoDeTexto(e.target);
      if (campo) {
        campo.focus();
        setMenu({ x: e.clientX, y: e.clientY, campo, sel: selecao(campo) });
        return;
      }
      const s = window.getSelection();
      const texto = s?.toString() ?? '';
      if (texto && s.rangeCount && s.getRangeAt(0).intersectsNode(e.target)) {
        setMenu({ x: e.clientX, y: e.clientY, texto });
        return;
      }
      setMenu(null);
    };
    document.addEventListener('contextmenu', aoMenu);
    return () => document.removeEventListener('contextmenu', aoMenu);
  }, []);

  if (!menu) return null;
  let items;
  if (menu.campo) {
    const { campo, sel } = menu;
    const editavel = !campo.readOnly && !campo.disabled;
    const senha = campo.type === 'password';
    const escolhido = sel.ini !== null && sel.fim > sel.ini ? campo.value.slice(sel.ini, sel.fim) : '';
    const restaurar = () => {
      campo.focus();
      if (sel.ini !== null) campo.setSelectionRange(sel.ini, sel.fim);
    };
    const editar = (cmd) => () => {
      restaurar();
      document.execCommand(cmd);
    };
    items = [];
    if (editavel)
      items.push(
        { label: t('menu.desfazer'), icon: <IconArrowBackUp size={14} stroke={2} />, shortcut: 'Ctrl Z', action: editar('undo') },
        { label: t('menu.refazer'), icon: <IconArrowForwardUp size={14} stroke={2} />, shortcut: 'Ctrl Y', action: editar('redo') },
        { separador: true },
        {
          label: t('menu.recortar'),
          icon: <IconCut size={14} stroke={2} />,
          shortcut: 'Ctrl X',
          disabled: !escolhido || senha,
          action: async () => {
            await escreverTexto(escolhido);
            restaurar();
            document.execCommand('delete');
          },
        },
      );
    items.push({
      label: t('menu.copiar'),
      icon: <IconCopy size={14} stroke={2} />,
      shortcut: 'Ctrl C',
      disabled: !escolhido || senha,
      action: () => escreverTexto(escolhido),
    });
    if (editavel)
      items.push({
        label: t('menu.colar'),
        icon: <IconClipboard size={14} stroke={2} />,
        shortcut: 'Ctrl V',
        action: async () => {
          const texto = await lerTexto().catch(() => '');
          if (!texto) return;
          restaurar();
          document.execCommand('insertText', false, texto);
        },
      });
    items.push(
      { separador: true },
      {
        label: t('menu.selecionarTudo'),
        icon: <IconSelectAll size={14} stroke={2} />,
        shortcut: 'Ctrl A',
        disabled: campo.value === '',
        action: () => {
          campo.focus();
          campo.select();
        },
      },
    );
  } else {
    items = [{ label: t('menu.copiar'), icon: <IconCopy size={14} stroke={2} />, shortcut: 'Ctrl C', action: () => escreverTexto(menu.texto) }];
  }
  return <MenuContexto x={menu.x} y={menu.y} items={items} close={fechar} keepFocus />;
}
